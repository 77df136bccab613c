// The file stat pass: every live entry that is not a folder, grouped by its folder, is read
// with one statx against the open folder; the changes found are written in one step under the
// refresh lock, so they never interleave with a refresh's own rewrites. An entry that is not
// there any more, or is another kind of object now, has its folder listed again afterwards (a
// folder restored from a backup keeps its old time, and a damaged name in a snapshot names
// nothing on disk): the refresh removes it and adds what is there instead. On the way it finds the
// folders that cannot be read: those it cannot open or whose files it cannot examine, and those
// without any entry that cannot be opened (a scan recorded them without their contents). The
// reads give way to more urgent parallel loops (a search) between files: a read that waits for
// the disk holds up one thread of the pool for one file at most.
#include "QuorvantaCore/index/FolderPaths.h"
#include "QuorvantaCore/index/Reconcile.h"
#include "QuorvantaCore/index/VolumeIndex.h"

#include "QuorvantaCore/index_engine/FolderReader.h"
#include "QuorvantaCore/index_engine/ScanRules.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/fs/PathText.h"
#include "platform/thread/Relaxed.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Change {
    std::uint32_t entry = 0;
    index_engine::EntryMeta meta;
};

// What one chunk of the pass found: metadata to rewrite, and folders to list again.
struct ChunkFindings {
    std::vector<Change> changes;
    std::vector<std::string> relist;
};

bool isGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

FileStatStats VolumeIndex::statFilesInPlace(int threads, const std::set<std::string>& skipFolders) {
    if (const std::shared_ptr<VolumeIndex> next = successorNow()) return next->statFilesInPlace(threads, skipFolders);
    FileStatStats out;
    if (!missingRoots().empty()) {
        out.rootMissing = true;
        return out;
    }
    fidx* const h = s_.get();
    const std::vector<FolderPath> folders = liveFolderPaths(*this, true);
    const std::uint32_t n = count();

    // The entries of each folder, by a counting sort on the folder's slot.
    std::vector<std::uint32_t> slotOf(n, kNone);
    for (std::size_t k = 0; k < folders.size(); ++k)
        if (!skipFolders.contains(folders[k].path)) slotOf[folders[k].entry] = static_cast<std::uint32_t>(k);
    std::vector<std::uint32_t> start(folders.size() + 1, 0);
    const auto owner = [&](std::uint32_t i) {
        const std::uint8_t f = platform::relaxed(h->flags[i]);
        if (f & (FIDX_FOLDER | FIDX_DELETED | FIDX_ROOT)) return kNone;
        const std::uint32_t p = h->parent[i];
        return p < n ? slotOf[p] : kNone;
    };
    std::int64_t considered = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t f = platform::relaxed(h->flags[i]);
        if (f & (FIDX_FOLDER | FIDX_DELETED | FIDX_ROOT)) continue;
        ++considered;
        if (const std::uint32_t slot = owner(i); slot != kNone) ++start[slot + 1];
    }
    for (std::size_t k = 0; k < folders.size(); ++k) start[k + 1] += start[k];
    std::vector<std::uint32_t> members(start.back());
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i)
            if (const std::uint32_t slot = owner(i); slot != kNone) members[fill[slot]++] = i;
    }
    out.skipped = considered - static_cast<std::int64_t>(members.size());
    std::vector<bool> hasChild(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t f = platform::relaxed(h->flags[i]);
        if (!(f & (FIDX_DELETED | FIDX_ROOT)) && h->parent[i] < n) hasChild[h->parent[i]] = true;
    }
    const ReconcileChunks chunks = reconcileChunks(folders.size(), threads);
    std::vector<ChunkFindings> found(chunks.count);
    std::atomic<std::int64_t> checked{0};
    platform::parallelFor(chunks.count, [&](std::size_t c) {
        const std::size_t end = std::min((c + 1) * chunks.size, folders.size());
        std::int64_t read = 0;
        for (std::size_t k = c * chunks.size; k < end; ++k) {
            const std::string& path = folders[k].path;
            const bool childless = !hasChild[folders[k].entry] && !skipFolders.contains(path);
            if (start[k] == start[k + 1] && !childless) continue;
            // A root is opened as the scan opened it, through a link if it was given as one.
            const bool isRoot = flags(folders[k].entry).contains(EntryFlags::root);
            // The loop guard's folders have no entries on purpose: said again, never opened.
            if (childless && !isRoot && index_engine::keptOutAsLoop(path)) {
                unreadable_.add(path, FIDX_LOOP_SKIPPED);
                continue;
            }
            const int fd = index_engine::openFolder(path.c_str(), isRoot);
            if (fd < 0) {
                if (const int error = errno; !isGone(error))
                    unreadable_.add(path, error);
                else if (!isRoot)
                    found[c].relist.push_back(platform::parentPath(path));
                continue;
            }
            bool told = false, relist = false;
            for (std::uint32_t m = start[k]; m < start[k + 1]; ++m) {
                platform::giveWay();  // a search started meanwhile goes first
                const std::uint32_t i = members[m];
                index_engine::EntryMeta now;
                if (!index_engine::statEntry(fd, name(i).c_str(), now)) {
                    const int error = errno;
                    if (isGone(error)) {
                        relist = true;
                    } else if (!told) {
                        unreadable_.add(path, error);
                        told = true;
                    }
                    continue;
                }
                ++read;
                const std::uint8_t f = platform::relaxed(h->flags[i]);
                if ((f & (FIDX_FOLDER | FIDX_SYMLINK)) != now.kindFlags)
                    relist = true;
                else if (now.size != size(i) || now.times.mtime != mtime(i) || now.times.ctime != ctime(i))
                    found[c].changes.push_back({i, now});
            }
            close(fd);
            if (relist) found[c].relist.push_back(path);
        }
        checked += read;
    });
    out.checked = checked.load();

    std::vector<std::uint32_t> movedSize, movedDate, movedCreated;
    {
        std::unique_lock serial(refreshLock_);
        if (successor_ || record_) {
            // A compaction copied the entries meanwhile: the folders of the changed files are
            // listed again on its index, now (handed over) or when it takes over (recorded).
            std::set<std::string> changedFolders;
            for (const ChunkFindings& chunk : found)
                for (const Change& change : chunk.changes) changedFolders.insert(path(h->parent[change.entry]));
            if (successor_) {
                const std::shared_ptr<VolumeIndex> next = successor_;
                serial.unlock();
                for (ChunkFindings& chunk : found)
                    for (std::string& folder : chunk.relist) changedFolders.insert(std::move(folder));
                out.relisted = next->refresh(changedFolders, {}, std::max(threads, 1));
                out.updated = out.relisted.updated;
                out.rootMissing = out.relisted.rootMissing;
                return out;
            }
            for (const std::string& folder : changedFolders) record_->told.names[folder].insert(".");
            record_->dirs.merge(changedFolders);
        }
        for (const ChunkFindings& chunk : found)
            for (const Change& change : chunk.changes) {
                const std::uint32_t i = change.entry;
                if (platform::relaxed(h->flags[i]) & FIDX_DELETED) continue;  // a refresh removed it meanwhile
                const bool sizeChanged = change.meta.size != size(i);
                const bool dateChanged = change.meta.times.mtime != mtime(i);
                const bool createdChanged = change.meta.times.ctime != ctime(i);
                if (!sizeChanged && !dateChanged && !createdChanged) continue;
                fidx_set_meta(h, i, change.meta.size, change.meta.times.mtime, change.meta.times.ctime);
                ++out.updated;
                if (sizeChanged) movedSize.push_back(i);
                if (dateChanged) movedDate.push_back(i);
                if (createdChanged) movedCreated.push_back(i);
            }
        if (out.updated > 0) {
            std::lock_guard guard(lock_);
            ++mutations_;
        }
    }
    markMoved(SortKey::size, movedSize);
    markMoved(SortKey::date, movedDate);
    markMoved(SortKey::created, movedCreated);

    std::set<std::string> relist;
    for (ChunkFindings& chunk : found)
        for (std::string& folder : chunk.relist) relist.insert(std::move(folder));
    if (!relist.empty()) {
        out.relisted = refresh(relist, {}, std::max(threads, 1));
        out.rootMissing = out.relisted.rootMissing;
    }
    return out;
}

}  // namespace quorvanta::core
