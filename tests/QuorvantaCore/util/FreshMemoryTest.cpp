#include "QuorvantaCore/util/FreshMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

// Every byte is zeroed and none beyond, whether the memory is written by one thread or split into
// slices of uneven lengths for several.
TEST(FreshMemory, ZeroesEveryByteAndNoneBeyond) {
    constexpr std::size_t kMB = std::size_t(1) << 20;
    for (const std::size_t bytes :
         {std::size_t(0), std::size_t(1), 4097 * std::size_t(3), 5 * kMB + 7, 16 * kMB + 3, 53 * kMB + 1}) {
        SCOPED_TRACE(bytes);
        std::vector<unsigned char> memory(bytes + 2, 0xAB);
        zeroFresh(memory.data() + 1, bytes);
        EXPECT_EQ(memory.front(), 0xAB);
        EXPECT_EQ(memory.back(), 0xAB);
        EXPECT_EQ(std::count(memory.begin() + 1, memory.end() - 1, 0), static_cast<std::ptrdiff_t>(bytes));
    }
}

// The flags the kernel lists for the mapping that holds `address` ("VmFlags" in /proc/self/smaps).
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// Memory of several megabytes is advised to large pages, whatever its alignment (a vector's
// memory starts a few bytes into its mapping), and keeps its bytes; the advice needs a kernel with
// transparent huge pages. The memory is a mapping of its own, which nothing advised before.
TEST(FreshMemory, AdvisesLargeMemoryToLargePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    constexpr std::size_t kBytes = std::size_t(9) << 20;
    const std::size_t mapped = kBytes + std::size_t(sysconf(_SC_PAGESIZE));
    void* const base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(base, [mapped](void* p) { munmap(p, mapped); });
    unsigned char* const at = static_cast<unsigned char*>(base) + 1;
    std::fill(at, at + kBytes, 0x5A);
    ASSERT_EQ(mappingFlags(at).find(" hg"), std::string::npos) << "advised before it was asked";
    adviseLargePages(at, kBytes);
    EXPECT_NE(mappingFlags(at).find(" hg"), std::string::npos) << mappingFlags(at);
    EXPECT_NE(mappingFlags(at + kBytes - 1).find(" hg"), std::string::npos);
    EXPECT_EQ(std::count(at, at + kBytes, 0x5A), static_cast<std::ptrdiff_t>(kBytes));
}

}  // namespace
}  // namespace quorvanta::core
