#include "platform/events/InotifySource.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/events/StreamChannel.h"
#include "platform/fs/LongPath.h"
#include "platform/fs/PathText.h"
#include "platform/thread/ThreadName.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quorvanta::platform {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kHistorySlack = 1024;
// Polled folders given a watch again per hold of the lock: a raised limit can let many thousand
// back at once, and the reader must not wait for all of them.
constexpr std::size_t kRewatchChunk = 256;

using FolderTime = std::optional<std::pair<std::int64_t, long>>;

// A folder's modification time, or none when it cannot be examined.
FolderTime folderTime(const std::string& path) {
    struct statx sx;
    if (statxAnyLength(path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MTIME, &sx) != 0) return std::nullopt;
    return std::make_pair(static_cast<std::int64_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec));
}

// Adds the watch of a folder whatever the length of its path: a path too long for the call is
// opened in pieces (LongPath.h) and the folder watched through its descriptor's name in /proc,
// a link to the folder itself (so that name is followed, where a folder's own path never is).
int addWatchAnyLength(const InotifySource::AddWatch& addWatch, int fd, const std::string& path) {
    if (path.size() < PATH_MAX) return addWatch(fd, path.c_str(), inotifyWatchMask());
    const int folder = openAnyLength(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    const std::string viaProc = "/proc/self/fd/" + std::to_string(folder);
    const int wd = addWatch(fd, viaProc.c_str(), inotifyWatchMask() & ~std::uint32_t{IN_DONT_FOLLOW});
    const int error = errno;
    ::close(folder);
    errno = error;
    return wd;
}

}  // namespace

std::uint32_t inotifyWatchMask() {
    return IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
}

InotifyDecoding decodeInotify(const char* buffer, std::size_t length,
                              const std::function<const std::string*(int wd)>& pathOf) {
    InotifyDecoding out;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
        inotify_event ev;
        std::memcpy(&ev, buffer + at, sizeof ev);
        const std::size_t total = sizeof ev + ev.len;
        if (total > length - at) break;
        const char* namePtr = buffer + at + sizeof ev;
        const std::string_view name(namePtr, ev.len ? strnlen(namePtr, ev.len) : 0);
        at += total;
        if (ev.mask & IN_Q_OVERFLOW) {
            out.overflow = true;
            continue;
        }
        if (ev.mask & IN_IGNORED) {
            out.forgotten.push_back(ev.wd);
            continue;
        }
        const std::string* folder = pathOf(ev.wd);
        if (!folder) continue;
        if (ev.mask & IN_UNMOUNT) {
            out.events.push_back(FileEvent{0, kUnmount, *folder});
            continue;
        }
        std::string path = name.empty() ? *folder : joinPath(*folder, name);
        std::uint32_t flags = 0;
        if (!name.empty() && ev.cookie != 0) {
            if (ev.mask & IN_MOVED_FROM) flags = kMovedFrom;
            if (ev.mask & IN_MOVED_TO) flags = kMovedTo;
        }
        if (!name.empty() && (ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO)))
            out.newFolders.push_back(path);
        const bool childFolderGone = !name.empty() && (ev.mask & IN_ISDIR) && (ev.mask & (IN_DELETE | IN_MOVED_FROM));
        const bool folderGone = name.empty() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF));
        if (childFolderGone || folderGone) out.goneFolders.push_back(path);
        out.events.push_back(FileEvent{0, flags, std::move(path), flags ? ev.cookie : 0});
    }
    return out;
}

struct InotifySource::Core : std::enable_shared_from_this<Core> {
    struct Stream {
        std::shared_ptr<StreamChannel> channel;
        Clock::Duration latency{};
        std::vector<FileEvent> pending;  // mutex
        bool armed = false;              // mutex; a latency timer is pending
        // The polled folders at or below the scopes: changed under mutex, read from any thread.
        std::atomic<std::size_t> polled{0};
    };
    struct HistoryItem {
        std::uint64_t id = 0;
        std::string item;
        std::uint32_t flags = 0;
    };
    struct Polled {
        FolderTime time;
    };
    using PolledMap = std::map<std::string, Polled>;
    // A folder a poll round examines, with the time it was last polled at; `rewatched`: the round
    // has just given it a watch again.
    struct Examined {
        std::string path;
        FolderTime seen;
        bool rewatched = false;
    };

    Core(Clock& c, AddWatch add) : clock(c), addWatch(std::move(add)) {
        if (!addWatch)
            addWatch = [](int fd, const char* path, std::uint32_t mask) { return inotify_add_watch(fd, path, mask); };
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        startId = nextId = historyFloor = static_cast<std::uint64_t>(std::max<std::int64_t>(micros.count(), 1));
    }

    Clock& clock;
    AddWatch addWatch;
    int fd = -1;
    int wakeFd = -1;
    std::thread reader;
    std::unique_ptr<SerialQueue> pollQueue;  // mutex (the pointer)
    std::mutex readMutex;                    // held through each read-and-handle

    mutable std::mutex mutex;  // guards everything below
    std::unordered_map<int, std::string> byWd;
    std::map<std::string, int> byPath;  // ordered, so a folder's subtree is one range
    // Folders that left their place (a rename's first half) and wait for the second half, by the
    // rename's cookie: where they were, the watches at and below them then, and the read that told.
    struct Departure {
        std::string path;
        std::vector<int> watches;
        std::uint64_t read = 0;
    };
    std::unordered_map<std::uint32_t, Departure> departures;
    std::uint64_t reads = 0;  // reads of the inotify instance so far
    PolledMap polled;         // changed only through addPolledLocked and erasePolledLocked
    bool pollArmed = false;
    bool rewatchQueued = false;  // a round giving polled folders their watches again is queued
    std::uint64_t startId = 0;
    std::uint64_t nextId = 0;                              // the latest id given
    std::uint64_t historyFloor = 0;                        // history before this id is lost
    std::unordered_map<std::string, HistoryItem> history;  // by folder
    std::list<std::shared_ptr<Stream>> streams;

    void startReader() {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0 || wakeFd < 0) {  // no instance, or no way to end a reader: every folder is polled
            if (fd >= 0) ::close(fd);
            if (wakeFd >= 0) ::close(wakeFd);
            fd = wakeFd = -1;
            return;
        }
        reader = std::thread([this] {
            setCurrentThreadName("quorvanta.inotify");
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
                if (fds[1].revents) return;
                if (fds[0].revents) readAndHandle();
            }
        });
    }

    void stopReader() {
        if (reader.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
            reader.join();
        }
        // Under the lock: a poll round still running on the poll queue reads `fd` under it.
        std::lock_guard guard(mutex);
        if (fd >= 0) ::close(fd);
        if (wakeFd >= 0) ::close(wakeFd);
        fd = wakeFd = -1;
    }

    void readAndHandle() {
        if (fd < 0) return;
        std::lock_guard reading(readMutex);  // the reader thread and drain() read in turn
        alignas(inotify_event) char buffer[kReadBytes];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            std::lock_guard guard(mutex);
            ++reads;
            // Record by record: a folder's rename moves its watches to the new paths before the
            // records after it are given their paths.
            const auto pathOf = [&](int wd) {
                const auto it = byWd.find(wd);
                return it == byWd.end() ? nullptr : &it->second;
            };
            const auto length = static_cast<std::size_t>(got);
            for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
                inotify_event ev;
                std::memcpy(&ev, buffer + at, sizeof ev);
                const std::size_t total = sizeof ev + ev.len;
                if (total > length - at) break;
                // A rename's second half follows its first at once, in the same read or first in
                // the next: a departure from an earlier read that this record does not end left
                // the watched folders.
                if (!((ev.mask & IN_MOVED_TO) && departures.count(ev.cookie))) settleDeparturesLocked();
                handleLocked(decodeInotify(buffer + at, total, pathOf));
                at += total;
            }
        }
    }

    void handleLocked(const InotifyDecoding& d) {
        for (FileEvent e : d.events) {
            e.id = ++nextId;
            if (!(e.flags & ~std::uint32_t{kMovedFrom | kMovedTo})) remember(e);
            deliverLocked(e);
        }
        // Before the new folders: a folder removed and made again in one read is polled anew.
        for (const std::string& folder : d.goneFolders) erasePolledUnderLocked(folder);
        for (const FileEvent& e : d.events) {
            const auto isFolder = [&](const std::vector<std::string>& folders) {
                return std::find(folders.begin(), folders.end(), e.path) != folders.end();
            };
            if ((e.flags & kMovedFrom) && isFolder(d.goneFolders)) {
                departures[e.cookie] = Departure{e.path, watchesUnderLocked(e.path), reads};
            } else if ((e.flags & kMovedTo) && isFolder(d.newFolders)) {
                const auto it = departures.find(e.cookie);
                if (it == departures.end()) continue;
                repathLocked(it->second.path, e.path);
                departures.erase(it);
            }
        }
        for (const std::string& folder : d.newFolders) watchLocked(folder);
        bool freed = false;
        for (const int wd : d.forgotten) {
            const auto it = byWd.find(wd);
            if (it == byWd.end()) continue;
            const auto p = byPath.find(it->second);
            if (p != byPath.end() && p->second == wd) byPath.erase(p);
            byWd.erase(it);
            freed = true;
        }
        if (freed) queueRewatchLocked();  // the kernel may take a polled folder's watch now
        if (d.overflow) {
            // Changes were lost: every stream rescans its scopes, and the history says no more.
            history.clear();
            historyFloor = ++nextId;
            for (const auto& s : streams)
                for (const std::string& scope : s->channel->scopes())
                    queueLocked(*s, FileEvent{nextId, kKernelDropped, scope});
        }
    }

    // The watches at and below a folder.
    std::vector<int> watchesUnderLocked(const std::string& folder) const {
        std::vector<int> out;
        for (auto it = byPath.lower_bound(folder); it != byPath.end() && it->first.starts_with(folder); ++it)
            if (isSameOrUnder(it->first, folder)) out.push_back(it->second);
        return out;
    }

    // A watched folder was renamed: its watches and those below it name the new paths, so what
    // happens in it from now on is told at its new place.
    void repathLocked(const std::string& from, const std::string& to) {
        std::vector<std::pair<std::string, int>> moved;
        for (auto it = byPath.lower_bound(from); it != byPath.end() && it->first.starts_with(from);)
            if (isSameOrUnder(it->first, from)) {
                moved.emplace_back(it->first, it->second);
                it = byPath.erase(it);
            } else {
                ++it;
            }
        for (const auto& [path, wd] : moved) {
            std::string now = to + path.substr(from.size());
            byWd[wd] = now;
            byPath[std::move(now)] = wd;
        }
    }

    // Folders that left the watched folders (their rename's second half never came): their
    // watches go, since what happens in them is no longer at any path of ours.
    void settleDeparturesLocked() {
        for (auto it = departures.begin(); it != departures.end();) {
            if (it->second.read == reads) {
                ++it;
                continue;
            }
            for (const int wd : it->second.watches) {
                const auto w = byWd.find(wd);
                if (w == byWd.end() || !isSameOrUnder(w->second, it->second.path)) continue;  // renamed or gone since
                if (fd >= 0) inotify_rm_watch(fd, wd);
                const auto p = byPath.find(w->second);
                if (p != byPath.end() && p->second == wd) byPath.erase(p);
                byWd.erase(w);
            }
            it = departures.erase(it);
        }
    }

    void remember(const FileEvent& e) {
        // A replay tells the item changed, without the rename's pairing (its cookie is not kept).
        history[parentPath(e.path)] = HistoryItem{e.id, e.path, e.flags & ~std::uint32_t{kMovedFrom | kMovedTo}};
        if (history.size() > byWd.size() + polled.size() + kHistorySlack) {
            history.clear();
            historyFloor = e.id;
        }
    }

    void deliverLocked(const FileEvent& e) {
        for (const auto& s : streams)
            if (s->channel->covers(e.path)) queueLocked(*s, e);
    }

    void queueLocked(Stream& s, FileEvent e) {
        s.pending.push_back(std::move(e));
        if (s.latency <= Clock::Duration::zero()) {
            s.channel->post(std::exchange(s.pending, {}));
            return;
        }
        if (s.armed) return;
        s.armed = true;
        std::weak_ptr<Core> core = weak_from_this();
        std::weak_ptr<Stream> stream = findStream(&s);
        clock.scheduleAfter(s.latency, [core, stream] {
            const auto c = core.lock();
            const auto st = stream.lock();
            if (!c || !st) return;
            std::lock_guard guard(c->mutex);
            c->flushLocked(*st);
        });
    }

    std::shared_ptr<Stream> findStream(const Stream* s) {
        for (const auto& p : streams)
            if (p.get() == s) return p;
        return nullptr;
    }

    void flushLocked(Stream& s) {
        s.armed = false;
        s.channel->post(std::exchange(s.pending, {}));
    }

    void watchLocked(const std::string& path) {
        if (fd >= 0) {
            const int wd = addWatchAnyLength(addWatch, fd, path);
            if (wd >= 0) {
                recordWatchLocked(wd, path);
                if (const auto it = polled.find(path); it != polled.end()) erasePolledLocked(it);
                return;
            }
            if (errno != ENOSPC) return;  // gone, not a folder, not allowed: nothing to watch
        }
        if (polled.count(path)) return;
        const FolderTime time = folderTime(path);
        if (!time) return;  // gone already
        addPolledLocked(path, time);
        armPollLocked();
    }

    void recordWatchLocked(int wd, const std::string& path) {
        // The same folder keeps its descriptor; a new path (after a rename) replaces the old.
        const auto old = byWd.find(wd);
        if (old != byWd.end() && old->second != path) byPath.erase(old->second);
        byWd[wd] = path;
        byPath[path] = wd;
    }

    // The polled set changes only through these, which keep each stream's count of it.
    void addPolledLocked(const std::string& path, FolderTime time) {
        polled.emplace(path, Polled{time});
        for (const auto& s : streams)
            if (s->channel->covers(path)) s->polled.fetch_add(1, std::memory_order_relaxed);
    }
    PolledMap::iterator erasePolledLocked(PolledMap::iterator it) {
        for (const auto& s : streams)
            if (s->channel->covers(it->first)) s->polled.fetch_sub(1, std::memory_order_relaxed);
        return polled.erase(it);
    }
    // A folder that was removed or moved away: it and the polled folders below it are gone from
    // their paths (a moved folder's new place is watched as it is listed there).
    void erasePolledUnderLocked(const std::string& folder) {
        for (auto it = polled.lower_bound(folder); it != polled.end() && it->first.starts_with(folder);)
            it = isSameOrUnder(it->first, folder) ? erasePolledLocked(it) : std::next(it);
    }

    SerialQueue& pollQueueLocked() {
        if (!pollQueue) pollQueue = std::make_unique<SerialQueue>("quorvanta.poll", Qos::background, clock);
        return *pollQueue;
    }

    void armPollLocked() {
        if (pollArmed || polled.empty()) return;
        pollArmed = true;
        pollQueueLocked();
        std::weak_ptr<Core> core = weak_from_this();
        clock.scheduleAfter(kPollInterval, [core] {
            const auto c = core.lock();
            if (!c) return;
            std::lock_guard guard(c->mutex);
            if (c->pollQueue)
                c->pollQueue->async([core] {
                    if (const auto c2 = core.lock()) c2->pollOnce();
                });
        });
    }

    // A watch went away: a round on the poll queue gives polled folders their watches again.
    void queueRewatchLocked() {
        if (rewatchQueued || polled.empty() || fd < 0) return;
        rewatchQueued = true;
        std::weak_ptr<Core> core = weak_from_this();
        pollQueueLocked().async([core] {
            if (const auto c = core.lock()) c->rewatchRound();
        });
    }

    void rewatchRound() {
        {
            std::lock_guard guard(mutex);
            rewatchQueued = false;
        }
        examine(rewatchPolled());
    }

    // One poll round: the polled folders that the kernel lets us watch again are watched, then
    // every folder of the round is examined.
    void pollOnce() {
        std::vector<Examined> folders = rewatchPolled();
        {
            std::lock_guard guard(mutex);
            for (const auto& [path, p] : polled) folders.push_back(Examined{path, p.time, false});
        }
        examine(folders);
        std::lock_guard guard(mutex);
        pollArmed = false;
        armPollLocked();
    }

    // Gives polled folders their watches again, in path order, until the kernel refuses one for
    // the limit (it would refuse the rest too); a chunk per hold of the lock. A folder refused for
    // another reason (gone, no longer a folder) stays polled: the poll sees to it. Returns the
    // folders now watched, with the times they were last polled at.
    std::vector<Examined> rewatchPolled() {
        std::vector<Examined> moved;
        std::string from;
        for (;;) {
            std::lock_guard guard(mutex);
            if (fd < 0) return moved;
            auto it = polled.lower_bound(from);
            for (std::size_t k = 0; k < kRewatchChunk && it != polled.end(); ++k) {
                const int wd = addWatchAnyLength(addWatch, fd, it->first);
                if (wd < 0) {
                    if (errno == ENOSPC) return moved;
                    ++it;
                    continue;
                }
                recordWatchLocked(wd, it->first);
                moved.push_back(Examined{it->first, it->second.time, true});
                it = erasePolledLocked(it);
            }
            if (it == polled.end()) return moved;
            from = it->first;
        }
    }

    // Reads each folder's time (outside the lock) and reports those whose time is not the one
    // they were polled at: a changed folder is listed again (its item "."), a vanished one
    // through its parent. A folder still polled keeps its new time, or leaves the set when it
    // vanished. A folder just watched again is read after its watch was added, so a change
    // between its last poll and the watch, which sent no event, is reported here.
    void examine(const std::vector<Examined>& folders) {
        std::vector<FolderTime> now;
        now.reserve(folders.size());
        for (const Examined& f : folders) now.push_back(folderTime(f.path));
        std::lock_guard guard(mutex);
        for (std::size_t k = 0; k < folders.size(); ++k) {
            const Examined& f = folders[k];
            const FolderTime& time = now[k];
            if (f.rewatched) {
                if (!byPath.count(f.path)) continue;  // its watch went with the folder: that was told
            } else {
                const auto it = polled.find(f.path);
                if (it == polled.end()) continue;  // watched again or gone since
                if (time)
                    it->second.time = time;
                else
                    erasePolledLocked(it);
            }
            if (time == f.seen) continue;
            FileEvent e{++nextId, 0, time ? joinPath(f.path, ".") : f.path};
            remember(e);
            deliverLocked(e);
        }
    }
};

namespace {

class InotifyStream final : public EventStream {
public:
    InotifyStream(std::function<void()> remove, std::shared_ptr<const std::atomic<std::size_t>> polled)
        : remove_(std::move(remove)), polled_(std::move(polled)) {}
    ~InotifyStream() override { remove_(); }

    std::size_t polledFolders() const override { return polled_->load(std::memory_order_relaxed); }

private:
    std::function<void()> remove_;
    std::shared_ptr<const std::atomic<std::size_t>> polled_;
};

}  // namespace

InotifySource::InotifySource(Clock& clock, AddWatch addWatch)
    : core_(std::make_shared<Core>(clock, std::move(addWatch))) {
    core_->startReader();
}

InotifySource::~InotifySource() {
    core_->stopReader();
    std::unique_ptr<SerialQueue> poll;
    {
        std::lock_guard guard(core_->mutex);
        poll = std::move(core_->pollQueue);
    }
    poll.reset();  // runs or drops the poll that was queued, on this thread's watch
}

std::uint64_t InotifySource::currentId() {
    std::lock_guard guard(core_->mutex);
    return core_->nextId;
}

std::optional<std::string> InotifySource::eventLogIdentity(dev_t) { return std::nullopt; }

void InotifySource::watchFolder(const std::string& path) {
    std::lock_guard guard(core_->mutex);
    core_->watchLocked(path);
}

std::unique_ptr<EventStream> InotifySource::open(const std::vector<std::string>& scopes, std::uint64_t since,
                                                 Clock::Duration latency, Executor& target, FileEventBatch batch) {
    auto stream = std::make_shared<Core::Stream>();
    stream->channel = std::make_shared<StreamChannel>(scopes, target, std::move(batch));
    stream->latency = latency;
    std::lock_guard guard(core_->mutex);
    Core& c = *core_;
    std::vector<FileEvent> replay;
    if (since < c.historyFloor) {
        for (const std::string& scope : scopes) replay.push_back(FileEvent{c.nextId, kMustScanSubDirs, scope});
    } else {
        for (const auto& [folder, item] : c.history)
            if (item.id > since && stream->channel->covers(item.item))
                replay.push_back(FileEvent{item.id, item.flags, item.item});
        std::sort(replay.begin(), replay.end(), [](const FileEvent& a, const FileEvent& b) { return a.id < b.id; });
    }
    replay.push_back(FileEvent{std::max(since, c.nextId), kHistoryDone, ""});
    stream->channel->post(std::move(replay));
    std::size_t polled = 0;
    for (const auto& [path, p] : c.polled)
        if (stream->channel->covers(path)) ++polled;
    stream->polled.store(polled, std::memory_order_relaxed);
    c.streams.push_back(stream);
    std::weak_ptr<Core> weak = core_;
    return std::make_unique<InotifyStream>(
        [weak, stream] {
            stream->channel->close();
            if (const auto core = weak.lock()) {
                std::lock_guard guard(core->mutex);
                core->streams.remove(stream);
            }
        },
        std::shared_ptr<const std::atomic<std::size_t>>(stream, &stream->polled));
}

void InotifySource::drain() {
    const auto finishPolls = [this] {
        SerialQueue* poll;
        {
            std::lock_guard guard(core_->mutex);
            poll = core_->pollQueue.get();  // lives as long as the source
        }
        if (poll) poll->sync([] {});
    };
    finishPolls();
    core_->readAndHandle();
    finishPolls();  // what was read may have queued a round (a watch went away)
    std::lock_guard guard(core_->mutex);
    for (const auto& s : core_->streams) core_->flushLocked(*s);
}

std::size_t InotifySource::watchedFolders() const {
    std::lock_guard guard(core_->mutex);
    return core_->byWd.size();
}

std::size_t InotifySource::polledFolders() const {
    std::lock_guard guard(core_->mutex);
    return core_->polled.size();
}

}  // namespace quorvanta::platform
