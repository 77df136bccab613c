// A file of the program's own that it maps, guarded by a read lease, so that another program that
// truncates or rewrites it in place can neither end the program nor change what it reads.
//
// A page of a private file mapping is read from the file when first touched: truncate the file and
// the touch ends the process with SIGBUS, rewrite it and the program reads bytes it never checked.
// A read lease (fcntl F_SETLEASE, F_RDLCK) makes the kernel hold up another open for writing and
// any truncate of the file, and tell the holder first. Then every range of the file that is mapped
// and registered here is replaced, at the same address and with the same protection, by memory of
// the program's own holding the same bytes (a filled anonymous mapping moved over the old one in
// one mremap, so a concurrent reader sees the same bytes either way), the lease is let go and the
// descriptor closed, and the owner's change count is raised: what it serves stays what it checked,
// and the file on disk is no longer what it last wrote.
//
// No lease can be had on a file system without leases (FUSE, NFS, overlay: EINVAL, ENOLCK), where
// leases are turned off (/proc/sys/fs/leases-enable), on a file another descriptor has open for
// writing (EAGAIN), or without owning the file (EACCES): the caller then reads what it needs into
// memory of its own instead of mapping it (FilePages.h).
//
// The notice of a break is a real-time signal directed at one thread of this layer's own, which
// blocks it and waits for it; no other thread ever sees it, and its default action never happens.
// The thread runs while any LeasedFile is open.
//
// Threads: any; a LeasedFile's operations may run on several threads at once. Lock order: the
// break handling of a file, then the owner's lock taken by `Exclusive`, then the file's ranges.
// So forget() may be called under the owner's lock; close() and the destructor may not.
// Errors: take() gives null with errno set; map() gives null with errno set.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvanta::platform {

// Counts the files taken from under their mappings (one per broken lease). Shared by the leases of
// whatever stands for one stored thing, so that its owner learns of a new break by a new count.
using ChangeCount = std::shared_ptr<std::atomic<std::uint64_t>>;

class LeasedFile {
public:
    // Runs `swap` while no one writes to the registered ranges: the owner's writers' lock held.
    using Exclusive = std::function<void(const std::function<void()>& swap)>;

    // A lease on the open regular file `fd` (opened read-only; this keeps a descriptor of its own,
    // so the caller may close its own). Null with errno set when no lease can be had.
    static std::shared_ptr<LeasedFile> take(int fd, ChangeCount changed, Exclusive exclusive = {});

    ~LeasedFile();
    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;

    // A private mapping of `length` bytes at `offset` (a multiple of the page size) of the file,
    // with protection `prot`, populated as populatePages does, and registered. Null with errno set
    // when it cannot be made, or (ESTALE) once the lease is gone. Released with forget, then munmap.
    void* map(std::uint64_t offset, std::size_t length, int prot);
    // Registers a range the caller mapped from this file itself (MAP_FIXED over a reservation).
    // False (ESTALE) once the lease is gone: the range may hold changed bytes, the caller drops it.
    bool adopt(void* base, std::size_t length, int prot);
    // Moves the range at `pages` (from map) over `target` in one step (mremap), the registration
    // with it. False, with nothing changed, when the system refuses.
    bool moveOnto(void* pages, void* target, std::size_t length);
    // Unregisters the range at `base`, before the caller unmaps or replaces it.
    void forget(const void* base);
    // Whether no range is registered.
    bool mapsNothing();

    // Whether another program's write took the file: its ranges are memory of the program's own.
    bool broken() const { return state_.load(std::memory_order_acquire) == State::broken; }

    // Lets go of the lease and the descriptor; registered ranges stay as they are. Waits for a
    // break being handled, whose Exclusive never runs afterwards. Not under the owner's lock.
    void close();

    struct Private;

private:
    enum class State { held, broken, closed };
    struct Range {
        void* base;
        std::size_t length;
        int prot;
    };

    LeasedFile(int fd, ChangeCount changed, Exclusive exclusive);
    // On a break: the ranges become memory of the program's own, then the lease goes.
    void yieldToWriter();
    // Leaves the break registry, lets go of the lease and closes the descriptor; handling_ held.
    void letGo();

    std::mutex handling_;  // held through a break's handling and through close
    int fd_;               // handling_ (or ranges_ for map); -1 once the lease is gone
    const ChangeCount changed_;
    const Exclusive exclusive_;
    std::atomic<State> state_{State::held};
    std::mutex ranges_;  // guards `mapped_`
    std::vector<Range> mapped_;

    friend struct Private;
};

}  // namespace quorvanta::platform
