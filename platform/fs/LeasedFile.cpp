#include "platform/fs/LeasedFile.h"

#include "platform/fs/FilePages.h"
#include "platform/thread/ThreadName.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

namespace quorvanta::platform {

// The open leases by descriptor, and the thread their breaks are told to.
struct LeasedFile::Private {
    std::mutex lock;                                  // guards everything below
    std::map<int, std::weak_ptr<LeasedFile>> leases;  // descriptor -> file, while its lease is held
    std::size_t open = 0;                             // LeasedFiles not yet closed
    std::thread thread;                               // waits for the breaks while `open` > 0
    pid_t tid = 0;                                    // that thread's id
    std::uint64_t generation = 0;                     // raised whenever the thread is told to end
    bool ready = false;                               // `tid` is set

    static Private& get() {
        static Private* const registry = new Private;  // never destroyed: the thread may outlive main
        return *registry;
    }

    // The break notice. A real-time signal queues one notice per break and carries the descriptor;
    // when the queue is full the kernel sends SIGIO instead, which is waited for too, and then
    // every lease is looked at.
    static int signal() { return SIGRTMIN + 5; }
    static sigset_t waited() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal());
        sigaddset(&set, SIGIO);
        return set;
    }

    // The thread's id, starting it when none runs. Caller holds `lock`.
    pid_t startWatching(std::unique_lock<std::mutex>& held) {
        // A thread started by another caller may still be on its way (the lock is let go while
        // waiting for it).
        if (!thread.joinable()) {
            ready = false;
            const std::uint64_t mine = generation;
            // Born with the signals blocked, so that not even its first instant can take one.
            const sigset_t set = waited();
            sigset_t before;
            pthread_sigmask(SIG_BLOCK, &set, &before);
            thread = std::thread([this, mine] { watch(mine); });
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        while (!ready) {
            held.unlock();
            std::this_thread::yield();
            held.lock();
        }
        return tid;
    }

    void watch(std::uint64_t mine) {
        setCurrentThreadName("qv-leases");
        {
            std::lock_guard guard(lock);
            tid = gettid();
            ready = true;
        }
        const sigset_t set = waited();
        for (;;) {
            siginfo_t info{};
            const int got = sigwaitinfo(&set, &info);
            if (got < 0) continue;  // EINTR
            std::vector<std::shared_ptr<LeasedFile>> candidates;
            {
                std::lock_guard guard(lock);
                if (generation != mine) return;
                if (got == signal() && info.si_code != SI_TKILL && info.si_code != SI_QUEUE) {
                    const auto at = leases.find(info.si_fd);
                    if (at != leases.end())
                        if (auto file = at->second.lock()) candidates.push_back(std::move(file));
                } else {
                    for (const auto& [fd, weak] : leases)
                        if (auto file = weak.lock()) candidates.push_back(std::move(file));
                }
            }
            for (const std::shared_ptr<LeasedFile>& file : candidates) file->yieldToWriter();
        }
    }

    // One LeasedFile fewer; the last one ends the thread, which is joined here (or, when the
    // thread itself drops the last one, left to end by itself).
    void closed() {
        std::thread ending;
        {
            std::lock_guard guard(lock);
            if (--open > 0 || !thread.joinable()) return;
            ++generation;
            ready = false;
            pthread_kill(thread.native_handle(), signal());
            ending = std::move(thread);
        }
        if (ending.get_id() == std::this_thread::get_id())
            ending.detach();
        else
            ending.join();
    }
};

namespace {

// Replaces the range with memory of the program's own holding the same bytes, at the same address
// and with the same protection, in one step.
bool copyInPlace(void* base, std::size_t length, int prot) {
    void* copy = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    std::memcpy(copy, base, length);
    if ((prot != (PROT_READ | PROT_WRITE) && mprotect(copy, length, prot) != 0) ||
        mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) {
        munmap(copy, length);
        return false;
    }
    return true;
}

}  // namespace

LeasedFile::LeasedFile(int fd, ChangeCount changed, Exclusive exclusive)
    : fd_(fd), changed_(std::move(changed)), exclusive_(std::move(exclusive)) {}

std::shared_ptr<LeasedFile> LeasedFile::take(int fd, ChangeCount changed, Exclusive exclusive) {
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
        errno = EBADF;
        return nullptr;
    }
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    std::shared_ptr<LeasedFile> file(new LeasedFile(own, std::move(changed), std::move(exclusive)));
    Private& registry = Private::get();
    std::unique_lock held(registry.lock);
    ++registry.open;
    const f_owner_ex owner{F_OWNER_TID, registry.startWatching(held)};
    // Registered before the lease exists, so that a break told at once finds its file.
    registry.leases[own] = file;
    if (fcntl(own, F_SETSIG, Private::signal()) != 0 || fcntl(own, F_SETOWN_EX, &owner) != 0 ||
        fcntl(own, F_SETLEASE, F_RDLCK) != 0) {
        const int error = errno;
        registry.leases.erase(own);
        held.unlock();
        file->close();
        errno = error;
        return nullptr;
    }
    return file;
}

LeasedFile::~LeasedFile() { close(); }

void* LeasedFile::map(std::uint64_t offset, std::size_t length, int prot) {
    std::lock_guard guard(ranges_);
    if (state_.load(std::memory_order_relaxed) != State::held) {
        errno = ESTALE;
        return nullptr;
    }
    void* base = mapPopulated(fd_, offset, length, prot);
    if (base) mapped_.push_back({base, length, prot});
    return base;
}

bool LeasedFile::adopt(void* base, std::size_t length, int prot) {
    std::lock_guard guard(ranges_);
    if (state_.load(std::memory_order_relaxed) != State::held) {
        errno = ESTALE;
        return false;
    }
    mapped_.push_back({base, length, prot});
    return true;
}

bool LeasedFile::moveOnto(void* pages, void* target, std::size_t length) {
    std::lock_guard guard(ranges_);
    if (mremap(pages, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) return false;
    for (Range& r : mapped_)
        if (r.base == pages) r.base = target;
    return true;
}

bool LeasedFile::mapsNothing() {
    std::lock_guard guard(ranges_);
    return mapped_.empty();
}

void LeasedFile::forget(const void* base) {
    std::lock_guard guard(ranges_);
    std::erase_if(mapped_, [base](const Range& r) { return r.base == base; });
}

void LeasedFile::yieldToWriter() {
    std::lock_guard handling(handling_);
    // A notice may be late (the lease already let go) or stray (a descriptor number used again):
    // only a lease being broken now is given up.
    if (state_.load(std::memory_order_relaxed) != State::held || fcntl(fd_, F_GETLEASE) == F_RDLCK) return;
    const auto swap = [this] {
        std::lock_guard guard(ranges_);
        // A range that cannot be copied stays the file's: the writer waits for the kernel's
        // lease-break time, and what the range shows afterwards is the file's.
        for (const Range& r : mapped_) copyInPlace(r.base, r.length, r.prot);
        mapped_.clear();
        state_.store(State::broken, std::memory_order_release);
    };
    if (exclusive_)
        exclusive_(swap);
    else
        swap();
    letGo();
    if (changed_) changed_->fetch_add(1, std::memory_order_acq_rel);
}

void LeasedFile::letGo() {
    Private& registry = Private::get();
    std::lock_guard guard(registry.lock);
    registry.leases.erase(fd_);
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
}

void LeasedFile::close() {
    {
        std::lock_guard handling(handling_);
        {
            std::lock_guard guard(ranges_);
            if (state_.load(std::memory_order_relaxed) == State::closed) return;
            state_.store(State::closed, std::memory_order_release);
            mapped_.clear();
        }
        if (fd_ >= 0) letGo();
    }
    Private::get().closed();
}

}  // namespace quorvanta::platform
