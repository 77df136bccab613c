// The files of an index on disk, apart from any one index: where a snapshot's audio side file
// lies, the writer every cache file goes through (the snapshot, the audio side file and the
// application's global order file), why a snapshot could not be read, and forgetting an offline
// catalog.
//
// Threads: these touch no shared state; any thread may call them at any time. Errors: failures
// are results (false), never exceptions; a path with a NUL byte names no file and fails.
#pragma once

#include "platform/volumes/ExternalDrives.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvanta::core {

// The audio side file of a snapshot: a final ".idx" replaced by ".aud", else ".aud" added.
std::string audioPath(std::string_view forSnapshot);

// Why a cache file's path is refused (VolumeIndex::save and writeCache refuse the same paths): the
// system's error where its folder cannot be used, an error whose words say that index files are
// never kept on external drives where the folder is or lies below one of `externalFolders`, or
// EINVAL for a name that is not a cache file's.
std::error_code cachePathRefusal(const std::string& path,
                                 std::span<const std::string_view> externalFolders = platform::kExternalDriveFolders);

// Whole-file atomic write of a cache file (".idx", ".ord", ".aud"), mode 0600, refused in a
// folder that is or lies below one of `externalFolders` (tests pass their own). `failure` tells
// why a write that returns false failed: the system's error, or the path's refusal
// (cachePathRefusal).
bool writeCache(std::string_view data, const std::string& path, std::error_code& failure,
                std::span<const std::string_view> externalFolders = platform::kExternalDriveFolders);
bool writeCache(std::string_view data, const std::string& path,
                std::span<const std::string_view> externalFolders = platform::kExternalDriveFolders);

// Why the snapshot at `snapshotPath`, which VolumeIndex::load refused, could not be read, in the
// user's words: the system's when the file cannot be opened, or is a folder; else whether its
// header or its entries failed the checks. None when there is no file at all (nothing to tell).
std::optional<std::string> unreadableSnapshotReason(const std::string& snapshotPath);

// Deletes a snapshot and its audio side file; true when the snapshot was removed, whatever
// became of the side file.
bool forgetCatalog(const std::string& snapshotPath);

}  // namespace quorvanta::core
