// Lets other users pass through the folders above a path (the test run's own temporary home is
// closed to them) while it lives, and gives them back their modes after: for a case that works as
// another user in a folder of its own.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace quorvanta::test {

class PassableAncestors {
public:
    explicit PassableAncestors(const std::filesystem::path& path) {
        for (std::filesystem::path folder = path.parent_path(); folder != folder.root_path();
             folder = folder.parent_path()) {
            struct stat status {};
            if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH)) continue;
            if (::chmod(folder.c_str(), (status.st_mode & 07777) | S_IXOTH) == 0)
                changed_.emplace_back(folder, status.st_mode & 07777);
        }
    }
    ~PassableAncestors() {
        for (const auto& [folder, mode] : changed_) ::chmod(folder.c_str(), mode);
    }
    PassableAncestors(const PassableAncestors&) = delete;
    PassableAncestors& operator=(const PassableAncestors&) = delete;

private:
    std::vector<std::pair<std::filesystem::path, mode_t>> changed_;
};

}  // namespace quorvanta::test
