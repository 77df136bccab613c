// Mappings of files whose pages cannot fault once they are mapped, and positional reads for the
// bytes that cannot be mapped so.
//
// A page of a mapped file is read from the file when it is first touched, and where the file system
// cannot give it then the kernel ends the process with SIGBUS. On a file system held in memory
// (tmpfs, ramfs, hugetlbfs) a hole (a run of zeros that the file system does not store, as `cp -a`
// makes them) needs a page allocated even to be read, which a full one refuses; a disk file system
// reads a hole as zeros without allocating anything, and a private mapping's page that is written
// is copied into the program's memory. So in memory every page of a mapping is asked for at once
// (MADV_POPULATE_READ), which meets a page that cannot be had as an error, and the bytes are then
// read into memory of the program's own, where a hole reads as zeros and allocates nothing (also on
// a kernel without that request, before Linux 5.14). On a disk the pages are read when first
// touched, so that a start reads only the parts of a snapshot that it uses.
//
// Once there, a page needs no new space: a tmpfs page once given stays allocated (in swap at
// worst), and a page that another file system drops under memory pressure is read again from what
// it stores. What no mapping survives is a file that another program shortens in place while it is
// mapped, or a disk that fails the read; the program's own files are replaced whole (AtomicFile),
// never shortened. Against another program doing so, a file the program keeps mapped is mapped
// under a read lease (LeasedFile.h), and read into memory of its own where none can be had.
//
// Threads: any. Errors: as values (an error_code, or null with errno set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace quorvanta::platform {

class LeasedFile;

// On a file system held in memory, asks for every page of the range [base, base + length) of a
// mapping of the open file `fd` now; base is a page boundary. Success, or why not: EFAULT where a
// page cannot be had (a hole on a full tmpfs), ENOMEM, EINVAL where the kernel has no such request
// (Linux before 5.14). Elsewhere success at once: the pages are read when first touched.
std::error_code populatePages(int fd, void* base, std::size_t length);

// Whether the open file lies on a file system held in memory (tmpfs, ramfs, hugetlbfs), where a
// hole's page is allocated when it is first read through a mapping.
bool holesTakeMemory(int fd);

// Reads `length` bytes at `offset` of the open file into `out` (positional reads, interrupted ones
// retried). False when a read fails or the file ends first.
bool readFully(int fd, void* out, std::uint64_t length, std::uint64_t offset);

// A private mapping of `length` bytes at `offset` (a multiple of the page size) of the open file,
// with protection `prot` and its pages populated as populatePages does; null when it cannot be made
// or populated (errno says why), and nothing stays mapped then. Released with munmap(base, length).
void* mapPopulated(int fd, std::uint64_t offset, std::size_t length, int prot);

// `length` bytes at `offset` (a multiple of the page size) of the open regular file, read-only:
// mapPopulated, or, when its pages cannot all be had, a private anonymous mapping that holds the
// bytes read. Null when the range does not lie inside the file (a page wholly past its end would
// fault), length is 0, or neither way works. Released with munmap(base, length) either way.
const void* mapPopulatedOrRead(int fd, std::uint64_t offset, std::size_t length);

// `length` bytes at `offset` (a multiple of the page size) of the open regular file, read-only, for
// as long as the caller keeps them: mapped under `lease` (taken on `fd`) as mapPopulatedOrRead maps
// them, or read into a private anonymous mapping when there is no lease, when the pages cannot all
// be had, or when they cannot be mapped. Null as for mapPopulatedOrRead, and (ESTALE) when the lease
// has been broken: the file is no longer the one it was. Released with releasePages.
const void* mapLeasedOrRead(int fd, LeasedFile* lease, std::uint64_t offset, std::size_t length);
void releasePages(LeasedFile* lease, const void* base, std::size_t length);

}  // namespace quorvanta::platform
