// Mapped files under a read lease, against writers of the real kernel: another program (or another
// descriptor of this one) that shortens or rewrites the file is held up until the mapped ranges are
// memory of the program's own with the bytes they had; nothing faults, the change is counted once,
// and the writer's bytes do reach the file. Where no lease can be had, the bytes are read instead.
#include "platform/fs/FilePages.h"
#include "platform/fs/LeasedFile.h"

#include "tests/support/PollFor.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;

// Four pages of bytes that differ from page to page, so a page read from the wrong place shows.
std::string leasedFileBytes(char seed) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::string bytes(4 * page, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i / page + i % 251);
    return bytes;
}

// The /proc/self/maps line of the mapping that starts at `base`; empty when there is none.
std::string leasedMapsLine(const void* base) {
    char start[32];
    std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(base));
    const std::string maps = quorvanta::test::readFile("/proc/self/maps");
    const std::size_t at = maps.find(start);
    if (at == std::string::npos) return "";
    return maps.substr(at, maps.find('\n', at) - at);
}

struct LeaseWriter {
    const char* name;
    // Changes the file at `path` as another program would; `other` holds other bytes of the
    // same length. Gives the file's contents the writer meant to leave.
    std::function<std::string(const fs::path& path, const fs::path& other)> write;
};

const LeaseWriter kLeaseWriters[] = {
    // truncate(1) opens without waiting (O_NONBLOCK): the open that meets the lease fails with
    // EAGAIN and starts the break, and once the lease is let go the next one goes through.
    {"truncate(1) to zero",
     [](const fs::path& path, const fs::path&) {
         quorvanta::test::pollFor(
             [&] { return quorvanta::test::runProgram("/usr/bin/truncate", {"-s", "0", path.string()}).status == 0; });
         return std::string();
     }},
    {"cp(1) of another file over it",
     [](const fs::path& path, const fs::path& other) {
         quorvanta::test::runProgram("/usr/bin/cp", {other.string(), path.string()});
         return quorvanta::test::readFile(other);
     }},
    {"an open with O_TRUNC on another thread, then a shorter write",
     [](const fs::path& path, const fs::path&) {
         std::thread writer([&path] {
             const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
             if (fd < 0) return;
             (void)!write(fd, "short", 5);
             close(fd);
         });
         writer.join();
         return std::string("short");
     }},
    {"truncate(2) to one page on another thread",
     [](const fs::path& path, const fs::path&) {
         std::thread writer([&path] { (void)!truncate(path.c_str(), sysconf(_SC_PAGESIZE)); });
         writer.join();
         return leasedFileBytes('a').substr(0, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
     }},
};

TEST(LeasedFile, AWriterWaitsUntilTheMappedBytesAreTheProgramsOwn) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const LeaseWriter& writer : kLeaseWriters) {
        SCOPED_TRACE(writer.name);
        quorvanta::test::TempDir dir;
        const std::string before = leasedFileBytes('a');
        const fs::path path = dir.write("mapped.idx", before);
        const fs::path other = dir.write("other.idx", leasedFileBytes('k'));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const ChangeCount changes = std::make_shared<std::atomic<std::uint64_t>>(0);
        // The owner's writers' lock: the swap runs under it, and our write below takes it.
        std::mutex writers;
        std::atomic<int> swaps{0};
        std::shared_ptr<LeasedFile> lease =
            LeasedFile::take(fd, changes, [&](const std::function<void()>& swap) {
                std::lock_guard hold(writers);
                ++swaps;
                swap();
            });
        ASSERT_TRUE(lease) << "no lease on " << path << ": " << std::strerror(errno);
        close(fd);  // the lease keeps a descriptor of its own

        // One range read-only as a whole, one writable from the second page on, one changed by us.
        const auto* whole = static_cast<const char*>(lease->map(0, before.size(), PROT_READ));
        auto* tail = static_cast<char*>(lease->map(page, before.size() - page, PROT_READ | PROT_WRITE));
        ASSERT_TRUE(whole && tail);
        {
            std::lock_guard hold(writers);
            tail[0] = 'W';
        }
        ASSERT_NE(leasedMapsLine(whole).find(path.string()), std::string::npos) << "not mapped from the file";

        const std::string written = writer.write(path, other);

        EXPECT_TRUE(quorvanta::test::readFile(path) == written) << "the writer's bytes did not reach the file";
        EXPECT_TRUE(std::string(whole, before.size()) == before) << "the mapped bytes changed";
        std::string tailBefore = before.substr(page);
        tailBefore[0] = 'W';
        EXPECT_TRUE(std::string(tail, before.size() - page) == tailBefore) << "the writable range changed";
        for (const void* base : {static_cast<const void*>(whole), static_cast<const void*>(tail)}) {
            const std::string line = leasedMapsLine(base);
            EXPECT_EQ(line.find(path.string()), std::string::npos) << "still the file's: " << line;
            EXPECT_NE(line.find(base == whole ? "r--p" : "rw-p"), std::string::npos) << "protection changed: " << line;
        }
        EXPECT_EQ(changes->load(), 1u);
        EXPECT_EQ(swaps.load(), 1);
        tail[1] = 'X';  // still writable
        EXPECT_TRUE(lease->broken());
        errno = 0;
        EXPECT_EQ(lease->map(0, page, PROT_READ), nullptr) << "a broken lease mapped the changed file";
        EXPECT_EQ(errno, ESTALE);

        releasePages(lease.get(), whole, before.size());
        releasePages(lease.get(), tail, before.size() - page);
        lease->close();
    }
}

TEST(LeasedFile, RangesLetGoAndClosedLeasesAreNotCopied) {
    quorvanta::test::TempDir dir;
    const std::string before = leasedFileBytes('a');
    const fs::path path = dir.write("mapped.idx", before);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ChangeCount changes = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<LeasedFile> lease = LeasedFile::take(fd, changes);
    ASSERT_TRUE(lease);
    const void* kept = mapLeasedOrRead(fd, lease.get(), 0, before.size());
    const void* dropped = mapLeasedOrRead(fd, lease.get(), 0, before.size());
    ASSERT_TRUE(kept && dropped);
    EXPECT_FALSE(lease->mapsNothing());
    releasePages(lease.get(), dropped, before.size());
    quorvanta::test::pollFor(
        [&] { return quorvanta::test::runProgram("/usr/bin/truncate", {"-s", "0", path.string()}).status == 0; });
    EXPECT_TRUE(std::string(static_cast<const char*>(kept), before.size()) == before) << "the mapped bytes changed";
    EXPECT_TRUE(lease->mapsNothing()) << "a broken lease still lists ranges";
    releasePages(lease.get(), kept, before.size());

    // A lease let go: the next writer goes ahead at once and nothing is counted.
    const fs::path second = dir.write("second.idx", before);
    const int secondFd = open(second.c_str(), O_RDONLY | O_CLOEXEC);
    std::shared_ptr<LeasedFile> closed = LeasedFile::take(secondFd, changes);
    ASSERT_TRUE(closed);
    const void* mapped = closed->map(0, before.size(), PROT_READ);
    closed->close();
    quorvanta::test::runProgram("/usr/bin/truncate", {"-s", "0", second.string()});
    EXPECT_EQ(changes->load(), 1u);
    munmap(const_cast<void*>(mapped), before.size());
    close(fd);
    close(secondFd);
}

TEST(LeasedFile, AFileOpenForWritingGetsNoLeaseAndIsRead) {
    quorvanta::test::TempDir dir;
    const std::string before = leasedFileBytes('a');
    const fs::path path = dir.write("open.idx", before);
    const int writerFd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writerFd, 0);
    errno = 0;
    EXPECT_EQ(LeasedFile::take(fd, nullptr), nullptr);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(LeasedFile::take(writerFd, nullptr), nullptr) << "a lease on a descriptor open for writing";
    const void* read = mapLeasedOrRead(fd, nullptr, 0, before.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(leasedMapsLine(read).find(path.string()), std::string::npos) << "mapped without a lease";
    // The other writer shortens the file: the bytes read stay.
    ASSERT_EQ(ftruncate(writerFd, 0), 0);
    EXPECT_TRUE(std::string(static_cast<const char*>(read), before.size()) == before) << "the bytes read changed";
    releasePages(nullptr, read, before.size());
    close(writerFd);
    close(fd);
}

}  // namespace
}  // namespace quorvanta::platform
