#include "QuorvantaCore/index/ExportFile.h"

#include "QuorvantaCore/index_engine/CacheFiles.h"
#include "QuorvantaCore/index_engine/fidx.h"

#include <cerrno>

namespace quorvanta::core::ExportFile {
namespace {

// The failure of a verdict other than `allowed`, read right after it (errno).
Failure refused(index_engine::PathVerdict verdict) {
    switch (verdict) {
        case index_engine::PathVerdict::suffix:
            return {Failure::Reason::suffix};
        case index_engine::PathVerdict::externalDrive:
            return {Failure::Reason::externalDrive};
        case index_engine::PathVerdict::system:
        case index_engine::PathVerdict::allowed:
            break;
    }
    return {Failure::Reason::system, errno};
}

}  // namespace

std::optional<Failure> write(std::string_view data, const std::string& path,
                             std::span<const std::string_view> externalFolders) {
    if (path.find('\0') != std::string::npos) return Failure{Failure::Reason::system, EINVAL};
    const auto verdict = index_engine::pathVerdict(path.c_str(), index_engine::PathRule::userExport, externalFolders);
    if (verdict != index_engine::PathVerdict::allowed) return refused(verdict);
    const int result = fidx_export_file(path.c_str(), data.data(), data.size());
    if (result == 0) return std::nullopt;
    if (result == -1) return Failure{Failure::Reason::system, errno};
    // Refused by the engine's own check, which uses the platform's external-drive folders. Should
    // that check pass now, the folder changed in between: worth another try.
    const auto engineVerdict =
        index_engine::pathVerdict(path.c_str(), index_engine::PathRule::userExport, platform::kExternalDriveFolders);
    if (engineVerdict == index_engine::PathVerdict::allowed) return Failure{Failure::Reason::system, EAGAIN};
    return refused(engineVerdict);
}

bool save(std::string_view data, const std::string& path, std::span<const std::string_view> externalFolders) {
    return !write(data, path, externalFolders);
}

}  // namespace quorvanta::core::ExportFile
