/*
 * Checks the incremental Blake3 hasher against the b3sum program for several input lengths, each
 * fed in several update sizes. Inputs come from seededBytes and are written to temp files for
 * b3sum. A second test finalizes one hasher twice and checks that a 16-byte output is a prefix of
 * the 32-byte one.
 */
#include "audio/hash/Blake3.h"
#include "tests/support/Hex.h"
#include "tests/support/TempDir.h"

#include "tests/support/SeededBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace quorvanta::audio {
namespace {

using quorvanta::test::hex;

// The reference digest from the b3sum program, which install-deps puts on every machine.
std::string b3sum(const std::filesystem::path& file) {
    // The path is wrapped in single quotes for the shell, and stderr is dropped, so a failure
    // shows only as an empty result.
    const std::string command = "b3sum --no-names '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    // 256 bytes hold the 64 hex digits of a 32-byte digest plus the line end.
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    // An empty string stands for any failure: a missing tool, no output, or a nonzero exit.
    if (!got || status != 0) return {};
    std::string digest(line);
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
    return digest;
}

using quorvanta::test::seededBytes;

TEST(Blake3, MatchesB3sumForAnyUpdateSizes) {
    quorvanta::test::TempDir dir;
    // A one-byte probe stops the test early with a setup hint when b3sum cannot run.
    ASSERT_FALSE(b3sum(dir.write("probe", "x")).empty()) << "b3sum is missing or failed: run scripts/install-deps";

    // The lengths sit on both sides of 1024, the BLAKE3 chunk size, and also cover an empty input
    // and a multi-megabyte one.
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 65537, 3 * 1024 * 1024 + 17};
    const std::size_t chunkSizes[] = {1, 7, 1024, 65536, 1 << 22};
    for (std::size_t size : sizes) {
        const std::string data = seededBytes(size, static_cast<unsigned>(size) + 1);
        const std::string expected = b3sum(dir.write("input-" + std::to_string(size), data));
        ASSERT_EQ(expected.size(), 64u) << "b3sum gave no digest for " << size << " bytes";
        for (std::size_t chunk : chunkSizes) {
            if (chunk == 1 && size > 70000) continue;  // byte-at-a-time over megabytes adds nothing
            Blake3 hasher;
            for (std::size_t at = 0; at < size; at += chunk)
                hasher.update(data.data() + at, std::min(chunk, size - at));
            // finalize(32) is compared as lowercase hex against b3sum's default 32-byte digest.
            EXPECT_EQ(hex(hasher.finalize(32)), expected) << size << " bytes fed in updates of " << chunk;
        }
    }
}

TEST(Blake3, ShortOutputIsPrefixOfLongOutput) {
    Blake3 hasher;
    hasher.update(std::string_view("quorvanta"));
    const auto full = hasher.finalize(32);
    std::array<std::uint8_t, 16> shortOut{};
    // The hasher was already finalized once. Finalizing it again into a 16-byte array must give
    // the first 16 bytes of the same output.
    hasher.finalize(shortOut);
    EXPECT_TRUE(std::equal(shortOut.begin(), shortOut.end(), full.begin()))
        << hex(shortOut) << " is not a prefix of " << hex(full);
}

}  // namespace
}  // namespace quorvanta::audio
