#include "platform/fs/FilePages.h"

#include "platform/fs/LeasedFile.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvanta::platform {

std::error_code populatePages(int fd, void* base, std::size_t length) {
    // A disk file system reads a hole as zeros without allocating anything, and a page of the
    // mapping that is written is copied into the program's memory: its pages are left to be read
    // when first touched, which keeps a start from reading the parts of a snapshot it never uses.
    if (length == 0 || !holesTakeMemory(fd)) return {};
    // A populate that a signal interrupts has done part of the range; asking again is cheap for the
    // pages already there.
    while (madvise(base, length, MADV_POPULATE_READ) != 0) {
        if (errno == EINTR) continue;
        return {errno, std::generic_category()};
    }
    return {};
}

bool holesTakeMemory(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == TMPFS_MAGIC || type == RAMFS_MAGIC || type == HUGETLBFS_MAGIC;
}

bool readFully(int fd, void* out, std::uint64_t length, std::uint64_t offset) {
    auto* at = static_cast<char*>(out);
    while (length > 0) {
        const ssize_t got = pread(fd, at, std::min<std::uint64_t>(length, 1u << 30), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        at += got;
        length -= static_cast<std::uint64_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

void* mapPopulated(int fd, std::uint64_t offset, std::size_t length, int prot) {
    void* base = mmap(nullptr, length, prot, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    if (base == MAP_FAILED) return nullptr;
    if (const std::error_code error = populatePages(fd, base, length)) {
        munmap(base, length);
        errno = error.value();
        return nullptr;
    }
    return base;
}

namespace {

// Whether [offset, offset + length) is a page-aligned, non-empty range inside the open regular file.
bool rangeInsideFile(int fd, std::uint64_t offset, std::size_t length) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode) || length == 0 || offset > size || length > size - offset ||
        offset % static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) != 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The bytes read into a private anonymous mapping, read-only.
const void* readCopy(int fd, std::uint64_t offset, std::size_t length) {
    void* copy = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return nullptr;
    if (!readFully(fd, copy, length, offset) || mprotect(copy, length, PROT_READ) != 0) {
        const int error = errno;
        munmap(copy, length);
        errno = error;
        return nullptr;
    }
    return copy;
}

}  // namespace

const void* mapPopulatedOrRead(int fd, std::uint64_t offset, std::size_t length) {
    if (!rangeInsideFile(fd, offset, length)) return nullptr;
    if (void* mapped = mapPopulated(fd, offset, length, PROT_READ)) return mapped;
    return readCopy(fd, offset, length);
}

const void* mapLeasedOrRead(int fd, LeasedFile* lease, std::uint64_t offset, std::size_t length) {
    if (!rangeInsideFile(fd, offset, length)) return nullptr;
    if (lease) {
        if (void* mapped = lease->map(offset, length, PROT_READ)) return mapped;
        if (errno == ESTALE) return nullptr;
    }
    return readCopy(fd, offset, length);
}

void releasePages(LeasedFile* lease, const void* base, std::size_t length) {
    if (!base) return;
    if (lease) lease->forget(base);
    munmap(const_cast<void*>(base), length);
}

}  // namespace quorvanta::platform
