#include "QuorvantaCore/index/UnreadableFolders.h"

#include "QuorvantaCore/index_engine/fidx.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/fs/FileSystem.h"

namespace quorvanta::core {

std::string unreadableReason(int error) {
    if (error == FIDX_LOOP_SKIPPED) return tr("skipped: its path repeats the same folder names, as a loop would");
    return platform::errnoText(error);
}

void UnreadableFolders::add(std::string_view path, int error) {
    std::lock_guard guard(lock_);
    if (const auto it = kept_.find(path); it != kept_.end()) {
        if (it->second == error) return;
        it->second = error;
    } else if (kept_.size() < kKept) {
        kept_.emplace(std::string(path), error);
    } else {
        ++more_;
    }
    version_.fetch_add(1, std::memory_order_release);
}

void UnreadableFolders::forget(std::string_view path) {
    std::lock_guard guard(lock_);
    const auto it = kept_.find(path);
    if (it == kept_.end()) return;
    kept_.erase(it);
    version_.fetch_add(1, std::memory_order_release);
}

void UnreadableFolders::forgetIf(const std::function<bool(const std::string& path)>& gone) {
    std::vector<std::string> paths;
    {
        std::lock_guard guard(lock_);
        for (const auto& [path, error] : kept_) paths.push_back(path);
    }
    for (const std::string& path : paths)
        if (gone(path)) forget(path);
}

UnreadableFolders::List UnreadableFolders::list() const {
    std::lock_guard guard(lock_);
    List out;
    out.folders.reserve(kept_.size());
    for (const auto& [path, error] : kept_) out.folders.push_back({path, error});
    out.more = more_;
    return out;
}

void UnreadableFolders::assign(const List& list) {
    std::lock_guard guard(lock_);
    kept_.clear();
    for (const UnreadableFolder& folder : list.folders) kept_.insert_or_assign(folder.path, folder.error);
    more_ = list.more;
    version_.fetch_add(1, std::memory_order_release);
}

void UnreadableFolders::hook(void* ctx, const char* path, int error) {
    static_cast<UnreadableFolders*>(ctx)->add(path, error);
}

}  // namespace quorvanta::core
