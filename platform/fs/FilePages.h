// Mappings of files whose every page is in memory before anything reads it, and positional reads
// for the bytes that cannot be mapped so.
//
// A page of a mapped file is read from the file when it is first touched, and where the file system
// cannot give it then the kernel ends the process with SIGBUS: a hole (a run of zeros that the file
// system does not store, as `cp -a` makes them) on a full tmpfs, whose page must be allocated even
// to be read, or a device that fails the read. Asking for every page of a mapping at once
// (MADV_POPULATE_READ) meets the same cases as an error, and the bytes are then read into memory of
// the program's own, where a hole reads as zeros and allocates nothing.
//
// A populated page stays with its mapping: a private mapping's page that is written later is copied
// into the program's memory, and a tmpfs page once given stays allocated (in swap at worst). What no
// mapping survives is a file that another program shortens in place while it is mapped; the
// program's own files are replaced whole (AtomicFile), never shortened.
//
// Threads: any. Errors: as values (an error_code, or null with errno set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace quorvanta::platform {

// Asks for every page of the mapped range [base, base + length) now; base is a page boundary.
// Success, or why not: EINVAL where the kernel has no such request (Linux before 5.14), EFAULT where
// a page cannot be had (a hole on a full tmpfs, a read error), ENOMEM.
std::error_code populatePages(void* base, std::size_t length);

// Reads `length` bytes at `offset` of the open file into `out` (positional reads, interrupted ones
// retried). False when a read fails or the file ends first.
bool readFully(int fd, void* out, std::uint64_t length, std::uint64_t offset);

// A private mapping of `length` bytes at `offset` (a multiple of the page size) of the open file,
// with protection `prot` and every page populated; null when it cannot be made or populated
// (errno says why), and nothing stays mapped then. Released with munmap(base, length).
void* mapPopulated(int fd, std::uint64_t offset, std::size_t length, int prot);

// `length` bytes at `offset` (a multiple of the page size) of the open regular file, read-only:
// mapPopulated, or, when its pages cannot all be had, a private anonymous mapping that holds the
// bytes read. Null when the range does not lie inside the file (a page wholly past its end would
// fault), length is 0, or neither way works. Released with munmap(base, length) either way.
const void* mapPopulatedOrRead(int fd, std::uint64_t offset, std::size_t length);

}  // namespace quorvanta::platform
