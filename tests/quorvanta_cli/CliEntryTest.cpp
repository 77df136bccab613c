/*
 * Exercises the CLI's shared helpers in-process: argument reading, strict integer parsing, the
 * scan report line, thread bounding, number formatting, the clock and memory figures. It also runs
 * the built tool to check usage texts, exit statuses and the shared libraries it links. In-process
 * tests build Cli from Args and string streams and call run. Process tests use runCli and compare
 * stdout, stderr and status separately.
 */
#include "quorvanta_cli/Args.h"
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"
#include "tests/quorvanta_cli/CliRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

namespace quorvanta::cli {
namespace {

using test::runCli;

// The general usage, whose command order must match the dispatch table, as checked by
// DispatchTableFollowsTheCommandOrder.
const std::string kGeneralUsage =
    "usage: quorvanta-cli scan|gen-tree|search|api|mcp|bench-search|snap-save|snap-load|snap-replay ...\n";

TEST(CliEntry, NumberRule) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"7x", std::nullopt},
        {"", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-7", std::nullopt},
        {"--7", std::nullopt},
        {"7.0", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Only an optional single sign followed by decimal digits is accepted, leading zeros included.
    // Whitespace, fractions, hex and any value one past the int64 range or beyond give nullopt.
    for (const auto& c : cases) EXPECT_EQ(number(c.text), c.value) << "number(\"" << c.text << "\")";
}

TEST(CliEntry, OptionReaders) {
    // The second --volume is followed by --json, so opts takes --json as its value while flag
    // still finds it.
    const Args args(
        {"search", "--volume", "/a", "text", "--limit", "5", "--volume", "--json", "--limit", "9", "--sort"});
    EXPECT_EQ(args.at(1), "--volume") << "operands are positional, even when they look like options";
    EXPECT_EQ(args.opt("--limit"), "5") << "the first occurrence wins";
    EXPECT_EQ(args.opt("--sort"), std::nullopt) << "an option as the last argument has no value";
    EXPECT_EQ(args.opt("--threads"), std::nullopt);
    EXPECT_EQ(args.opt("--volume"), "/a");
    EXPECT_EQ(args.opts("--volume"), (std::vector<std::string>{"/a", "--json"}))
        << "whatever follows an option name is its value";
    EXPECT_EQ(args.opts("--sort"), std::vector<std::string>{}) << "a last-argument occurrence adds nothing";
    EXPECT_EQ(args.opt("search"), "--volume") << "element 0 is searched too";
    EXPECT_TRUE(args.flag("--json"));
    EXPECT_FALSE(args.flag("--desc"));

    const struct {
        std::vector<std::string> args;
        std::int64_t threads;
    } numbers[] = {
        {{"scan", "/x"}, 8},
        {{"scan", "/x", "--threads", "x"}, 8},
        {{"scan", "/x", "--threads"}, 8},
        {{"scan", "/x", "--threads", "+3", "--threads", "5"}, 3},
        {{"scan", "/x", "--threads", " 3"}, 8},
        {{"scan", "/x", "--threads", "-0"}, 0},
    };
    // numberOr reads only the first --threads. It falls back to 8 when that value is missing or
    // fails number, so " 3" gives 8, while "-0" parses to 0 and is kept.
    for (const auto& c : numbers)
        EXPECT_EQ(Args(c.args).numberOr("--threads", 8), c.threads) << ::testing::PrintToString(c.args);
}

// generalUsage has no trailing newline; the printed form adds one.
TEST(CliEntry, DispatchTableFollowsTheCommandOrder) { EXPECT_EQ(generalUsage() + "\n", kGeneralUsage); }

TEST(CliEntry, UsageTextsAndStatuses) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string err;
    } cases[] = {
        {{}, kGeneralUsage, 0, ""},
        {{"nonsense"}, kGeneralUsage, 0, ""},
        {{"SCAN", "/tmp"}, kGeneralUsage, 0, ""},
        {{""}, kGeneralUsage, 0, ""},
        {{"scan"}, "usage: quorvanta-cli scan <path> [--threads N] [--mode bulk|fts|fm]\n", 1, ""},
        // operands are positional
        {{"scan", "--mode", "fts"}, "cannot open --mode\n", 1,
         "quorvanta-cli: cannot open --mode: No such file or directory\n"},
        {{"gen-tree"}, "usage: quorvanta-cli gen-tree <path> --files N\n", 1, ""},
    };
    // An unknown, empty or wrongly cased command prints the general usage with status 0. A command
    // missing its operand prints its own usage with status 1. scan takes "--mode" as its path and
    // reports the failed open on both streams.
    for (const auto& c : cases) {
        const auto result = runCli(c.args);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.args);
    }
}

TEST(CliEntry, InProcessDispatchCatchesTheEndOfARun) {
    std::ostringstream out, err;
    Cli cli{Args({"gen-tree"}), out, err};
    // In-process, a failed run returns kFailed rather than exiting, and its usage goes to the
    // given stream.
    EXPECT_EQ(run(cli), kFailed);
    EXPECT_EQ(out.str(), "usage: quorvanta-cli gen-tree <path> --files N\n");
    EXPECT_EQ(err.str(), "");
}

TEST(CliEntry, ReportLine) {
    // Value-initialised, so fields left unset are zero. The report shows entries = files + dirs +
    // other = 7 + 2 + 1 = 10 and never prints bytes.
    scan_stats stats{};
    stats.files = 7;
    stats.dirs = 2;
    stats.other = 1;
    stats.errors = 3;
    stats.enoent = 4;
    stats.bytes = 999;
    stats.nested = 5;
    const struct {
        double seconds;
        std::string line;
    } cases[] = {
        {2.0, "L\tentries=10\tfiles=7\tdirs=2\tsecs=2.000\trate=5/s\terrors=3\tenoent=4\tnested=5\n"},
        {3.0, "L\tentries=10\tfiles=7\tdirs=2\tsecs=3.000\trate=3/s\terrors=3\tenoent=4\tnested=5\n"},
        {0.0015, "L\tentries=10\tfiles=7\tdirs=2\tsecs=0.002\trate=6666/s\terrors=3\tenoent=4\tnested=5\n"},
        {0.0, "L\tentries=10\tfiles=7\tdirs=2\tsecs=0.000\trate=0/s\terrors=3\tenoent=4\tnested=5\n"},
        {-1.0, "L\tentries=10\tfiles=7\tdirs=2\tsecs=-1.000\trate=0/s\terrors=3\tenoent=4\tnested=5\n"},
    };
    // The rate is entries divided by seconds, truncated: 10 / 3 gives 3 and 10 / 0.0015 gives
    // 6666. Zero or negative seconds give 0, and secs has three decimals, so 0.0015 shows as
    // 0.002.
    for (const auto& c : cases) {
        std::ostringstream out;
        report(out, "L", stats, c.seconds);
        EXPECT_EQ(out.str(), c.line) << "seconds " << c.seconds;
    }
    EXPECT_EQ(ratePerSecond(~0ull, 1e-300), ~0ull) << "a rate beyond 64 bits saturates";
    EXPECT_EQ(ratePerSecond(5, std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(CliEntry, EngineThreadsAreBoundedBeforeNarrowing) {
    const struct {
        std::int64_t threads;
        int engine;
    } cases[] = {{0, 1},
                 {-5, 1},
                 {1, 1},
                 {8, 8},
                 {256, 256},
                 {257, 256},
                 {4294967297, 256},
                 {std::numeric_limits<std::int64_t>::min(), 1}};
    // Clamping to [1, 256] happens on the 64-bit value. 4294967297, which truncates to 1 as a
    // 32-bit int, therefore gives 256.
    for (const auto& c : cases) EXPECT_EQ(engineThreads(c.threads), c.engine) << c.threads;
}

TEST(CliEntry, NumberTexts) {
    // Two decimals with printf-style rounding. 1.005 is stored just below 1.005, so it prints
    // "1.00". gb divides by 1e9, so the largest 64-bit value shows 18446744073.71.
    EXPECT_EQ(fmt(1.005), "1.00");
    EXPECT_EQ(fmt(2.5), "2.50");
    EXPECT_EQ(fmt(-0.126), "-0.13");
    EXPECT_EQ(gb(0), "0.00 GB");
    EXPECT_EQ(gb(1'234'567'890), "1.23 GB");
    EXPECT_EQ(gb(~0ull), "18446744073.71 GB");
    const double a = now();
    const double b = now();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a) << "the clock is monotonic";
}

TEST(CliEntry, MemoryFiguresFollowTouchedMemory) {
    const double rssBefore = rssMB();
    const double footprintBefore = footprintMB();
    ASSERT_GT(rssBefore, 0.0);
    ASSERT_GT(footprintBefore, 0.0);
    // 64 MiB is about 67.1 million bytes, which leaves margin over 60 whether MB means 10^6 or
    // 2^20 bytes. The memset touches every page so it becomes resident.
    constexpr std::size_t kBytes = 64u << 20;
    std::unique_ptr<char[]> buffer(new char[kBytes]);
    std::memset(buffer.get(), 0x5a, kBytes);
    EXPECT_GE(rssMB() - rssBefore, 60.0);
    EXPECT_GE(footprintMB() - footprintBefore, 60.0);
    // Reading the buffer after the measurements keeps the writes observable.
    EXPECT_EQ(buffer[kBytes - 1], 0x5a);
}

// The tool never links Qt: the shared libraries its link line names (the tool's own libraries are
// static, so these are every shared library it was linked with).
TEST(CliEntry, LinksNoQtLibrary) {
    // readelf -d prints the dynamic section, whose NEEDED entries name the shared libraries the
    // binary at QUORVANTA_CLI_PATH loads.
    const auto r = quorvanta::test::runProgram("/usr/bin/readelf", {"-d", QUORVANTA_CLI_PATH});
    ASSERT_EQ(r.status, 0) << r.err;
    // Requiring at least one NEEDED entry keeps an empty or unexpected listing from passing the Qt
    // check vacuously.
    EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvanta::cli
