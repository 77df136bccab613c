// Files the user exports (the drive clean-up report, the duplicate finder's lists): written whole
// and atomically, mode 0644, through the engine's export writer. Only ".csv", ".tsv", ".m3u" and
// ".m3u8" files (any case) in an existing folder are written, and never into a folder that is or
// lies below one of the external-drive folders. Stateless; any thread may call.
#pragma once

#include "platform/volumes/ExternalDrives.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvanta::core::ExportFile {

// Why an export was not written.
struct Failure {
    enum class Reason {
        suffix,         // the path does not end in an accepted suffix
        externalDrive,  // its folder is, or lies below, an external-drive folder
        system,         // `error` tells why: the folder is missing or no folder, the write failed, ...
    };
    Reason reason;
    int error = 0;  // the errno of `system`
};

// None when the whole file was written, else why not; a failure leaves any earlier file as it
// was. Tests pass their own external-drive folders.
std::optional<Failure> write(std::string_view data, const std::string& path,
                             std::span<const std::string_view> externalFolders = platform::kExternalDriveFolders);

// True when the whole file was written (`write` without the reason).
bool save(std::string_view data, const std::string& path,
          std::span<const std::string_view> externalFolders = platform::kExternalDriveFolders);

}  // namespace quorvanta::core::ExportFile
