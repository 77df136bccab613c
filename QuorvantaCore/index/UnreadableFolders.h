// The folders of an index that could not be read, with the system's reason: their contents are
// missing from the index. Scans tell them through the engine's hook (`hook`); a refresh adds the
// folders whose listing failed and forgets those it listed. A folder the loop guard keeps out is
// one of them too, its reason FIDX_LOOP_SKIPPED. Users see them with `unreadableReason`: the tool
// names them on standard error, the application in the drive's status and the serving mode on
// standard error.
//
// The list keeps at most `kKept` folders (the first told, one entry per path) and counts each
// telling of another one in `more`, so a drive with thousands of closed folders costs little
// (a folder not kept and told twice counts twice).
//
// Threads: every member is safe from any thread; `version` is a plain atomic read, for polling.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

struct UnreadableFolder {
    std::string path;
    int error = 0;  // errno, or FIDX_LOOP_SKIPPED

    friend bool operator==(const UnreadableFolder&, const UnreadableFolder&) = default;
};

// Why a folder's contents are missing, in the user's words: the system's reason for an errno, or
// that the loop guard skipped it.
std::string unreadableReason(int error);

class UnreadableFolders {
public:
    static constexpr std::size_t kKept = 256;

    struct List {
        std::vector<UnreadableFolder> folders;  // in path order
        std::uint64_t more = 0;                 // told beyond kKept and not kept

        bool empty() const { return folders.empty() && more == 0; }
        std::uint64_t total() const { return folders.size() + more; }
        friend bool operator==(const List&, const List&) = default;
    };

    // Records a folder (a later reason replaces the earlier one of the same path).
    void add(std::string_view path, int error);
    // Drops the folder, which was read after all.
    void forget(std::string_view path);
    // Drops the kept folders for which `gone` says true (asked outside the lock).
    void forgetIf(const std::function<bool(const std::string& path)>& gone);
    List list() const;
    // Replaces the list with a copy of another's (an index that takes over another's entries).
    void assign(const List& list);
    // Changes with every change of the list.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // The engine's unread hook (fidx_set_unread_hook) with an UnreadableFolders as its context.
    static void hook(void* ctx, const char* path, int error);

private:
    mutable std::mutex lock_;
    std::map<std::string, int, std::less<>> kept_;  // lock_
    std::uint64_t more_ = 0;                        // lock_
    std::atomic<std::uint64_t> version_{0};
};

}  // namespace quorvanta::core
