// Reading a file whole into memory: small files by path (translations, state files of the data
// directory), with a bound on the size so that a huge or endless file (a FIFO, a device) is
// refused instead of read; and the bytes of an open file whose size the caller took.
//
// Files are read, never mapped: a file that shrinks under a mapping faults its reader (SIGBUS)
// and ends the process, while a read only comes back short. A file read by path is read to its
// end, as long as it is then; an open file whose length no longer is the size the caller took
// (rewritten while it was read) counts as one that cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::platform {

// The bytes of the regular file at `path`, or none when it is missing, unreadable, not a regular
// file, or larger than `maxBytes` (also when it grew past it while it was read). Safe from any
// thread.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

// The `size` bytes of the open file `fd` from its start (positional reads, the descriptor's
// offset stays), or none when a read fails or the file holds fewer or more bytes than `size`.
// The caller bounds `size`; fd stays the caller's. Safe from any thread.
std::optional<std::string> readOpenFile(int fd, std::uint64_t size);

}  // namespace quorvanta::platform
