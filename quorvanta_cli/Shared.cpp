/*
 * Implements the helpers the subcommands share: a monotonic clock and fixed-decimal number texts,
 * memory figures read from the process's /proc files, the scan report line, and building, printing
 * and dumping a volume index. Timings are differences of two now() readings, which build and the
 * commands take around each step. build and parseQueryOrEnd leave through endRun, which throws
 * RunEnd to whichever caller catches it. The pathFailure overloads and snapshotFailure give every
 * per-path error line its shape, and dump produces the keys compareWithFreshScan diffs.
 */
#include "quorvanta_cli/Shared.h"

#include "quorvanta_cli/Options.h"
#include "quorvanta_cli/Tool.h"

#include "QuorvantaCore/index/CatalogFiles.h"
#include "QuorvantaCore/index/UnreadableFolders.h"
#include "QuorvantaCore/query/Calendar.h"
#include "QuorvantaCore/query/QueryParser.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

namespace quorvanta::cli {
namespace {

// snprintf writes at most 63 characters plus the terminating NUL, cutting anything longer; every
// format used in this file has exactly one double conversion.
std::string printf1(const char* format, double x) {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

}  // namespace

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds are summed as 64-bit integers before the single conversion to
    // double, e.g. 12 s and 500000000 ns give 12500000000 ns, then 12.5 after the division.
    const auto nanos = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
    return static_cast<double>(nanos) / 1e9;
}

std::string fmt(double x) { return printf1("%.2f", x); }

// Decimal gigabytes: 1500000000 bytes give "1.50 GB".
std::string gb(std::uint64_t bytes) { return printf1("%.2f GB", static_cast<double>(bytes) / 1e9); }

double rssMB() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    const long page = sysconf(_SC_PAGESIZE);
    // The second statm field is resident pages, so it is multiplied by the page size; 25000 pages
    // of 4096 bytes give 102.4. An unreadable file, a short line or a nonpositive page size give
    // 0.
    if (!(statm >> size >> resident) || page <= 0) return 0;
    return static_cast<double>(resident) * static_cast<double>(page) / 1e6;
}

double footprintMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::uint64_t anonKB = 0, swapKB = 0;
    bool sawAnon = false;
    // Status values are in kB; lines that do not start with a key and a number are skipped, and
    // without an RssAnon line the result is 0 even if VmSwap was read. 1000 kB anon plus 24 kB
    // swap give 1048576 bytes, 1.048576 here.
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kb = 0;
        if (!(fields >> key >> kb)) continue;
        if (key == "RssAnon:") {
            anonKB = kb;
            sawAnon = true;
        } else if (key == "VmSwap:") {
            swapKB = kb;
        }
    }
    if (!sawAnon) return 0;
    return static_cast<double>(anonKB + swapKB) * 1024.0 / 1e6;
}

// The clamp happens in 64 bits, so -3 gives 1, 1000 gives 256, and a huge value cannot wrap to a
// small int when narrowed.
int engineThreads(std::int64_t threads) { return static_cast<int>(std::clamp<std::int64_t>(threads, 1, 256)); }

std::uint64_t ratePerSecond(std::uint64_t entries, double seconds) {
    // The negated test also sends NaN seconds to 0.
    if (!(seconds > 0)) return 0;
    const double rate = std::trunc(static_cast<double>(entries) / seconds);
    // 2^64 as a double: anything at or above it does not fit.
    constexpr double kLimit = 18446744073709551616.0;
    // 1000 entries in 0.5 s give 2000; an infinite rate from a tiny positive seconds also fails
    // the comparison and saturates to the largest value.
    if (!(rate < kLimit)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

void report(std::ostream& out, std::string_view label, const scan_stats& stats, double seconds) {
    // Errors, enoent and nested are printed separately and are not part of the entry total.
    const std::uint64_t entries = stats.files + stats.dirs + stats.other;
    out << label << "\tentries=" << entries << "\tfiles=" << stats.files << "\tdirs=" << stats.dirs
        << "\tsecs=" << printf1("%.3f", seconds) << "\trate=" << ratePerSecond(entries, seconds)
        << "/s\terrors=" << stats.errors << "\tenoent=" << stats.enoent << "\tnested=" << stats.nested << '\n';
}

void tellUnreadable(std::ostream& err, const core::UnreadableFolders::List& unreadable) {
    for (const core::UnreadableFolder& folder : unreadable.folders)
        err << "quorvanta-cli: cannot read " << folder.path << ": " << core::unreadableReason(folder.error) << '\n';
    if (unreadable.more > 0) err << "quorvanta-cli: " << unreadable.more << " more could not be read\n";
}

std::shared_ptr<core::VolumeIndex> build(Cli& cli, const std::vector<std::string>& roots) {
    const double start = now();
    const int threads = engineThreads(cli.args.number(options::scanThreads));
    std::shared_ptr<core::VolumeIndex> index;
    try {
        // When scanned throws, endRun below throws RunEnd, so the lines after the try only run
        // with the index scanned returned.
        index = core::VolumeIndex::scanned(roots, threads);
    } catch (const core::IndexError& error) {
        // The error line goes to cli.out while the per-root pathFailure line goes to cli.err.
        cli.out << "error: " << error.what() << '\n';
        if (error.errorCase() == core::IndexError::Case::cannotOpen)
            pathFailure(cli, "cannot open", error.path(), error.error());
        endRun(kFailed);
    }
    tellUnreadable(cli.err, index->unreadable());
    const std::uint32_t count = index->count();
    const scan_stats stats = index->stats();
    // The guard keeps an empty index from dividing by zero; it then prints 0.00 B/entry.
    const double bytesPerEntry = count > 0 ? static_cast<double>(index->arrayBytes()) / count : 0;
    cli.err << "indexed " << count << " entries in " << fmt(now() - start) << " s (errors " << stats.errors
            << ", enoent " << stats.enoent << ", nested skipped " << stats.nested << "); arrays " << fmt(bytesPerEntry)
            << " B/entry, rss " << fmt(rssMB()) << " MB\n";
    return index;
}

core::Query parseQuery(const std::string& text) {
    // The clock and calendar are read at each call, so every parse uses the moment it runs.
    return core::QueryParser::parse(text, std::chrono::system_clock::now(), core::Calendar::current());
}

core::Query parseQueryOrEnd(Cli& cli, const std::string& text) {
    try {
        return parseQuery(text);
    } catch (const core::QueryError& error) {
        cli.out << "query error: " << error.description() << '\n';
        // endRun throws, so the function never falls off its end after the catch.
        endRun(kRefused);
    }
}

void pathFailure(Cli& cli, std::string_view what, const std::string& path, std::string_view reason) {
    cli.err << "quorvanta-cli: " << what << ' ' << path << ": " << reason << '\n';
}

void pathFailure(Cli& cli, std::string_view what, const std::string& path, int error) {
    pathFailure(cli, what, path, std::generic_category().message(error));
}

void snapshotFailure(Cli& cli, const std::string& file) {
    // A reason means the file exists but was refused; with no reason the file is taken as absent
    // and reported with ENOENT's text.
    if (const std::optional<std::string> reason = core::unreadableSnapshotReason(file))
        pathFailure(cli, "cannot read", file, *reason);
    else
        pathFailure(cli, "cannot open", file, ENOENT);
}

void printHits(std::ostream& out, const core::VolumeIndex& index, const std::vector<std::uint32_t>& hits) {
    for (const std::uint32_t i : hits) {
        const bool folder = index.flags(i).contains(core::EntryFlags::dir);
        // A folder's stored size is never printed; the column is always 0 for it.
        out << (folder ? "d" : "-") << '\t' << (folder ? 0 : index.size(i)) << '\t' << index.path(i) << '\n';
    }
}

std::set<std::string> dump(const core::VolumeIndex& index) {
    std::set<std::string> entries;
    const std::uint32_t count = index.count();
    for (std::uint32_t i = 0; i < count; ++i) {
        const core::EntryFlags flags = index.flags(i);
        // Deleted slots still count in index.count(), so they are skipped here to keep tombstones
        // out of the comparison.
        if (flags.contains(core::EntryFlags::deleted)) continue;
        // Flags go in as their raw value, so any flag bit that differs makes the keys differ, e.g.
        // "/r/x|0|12|5|7" against "/r/x|1|12|5|7".
        entries.insert(index.path(i) + "|" + std::to_string(flags.rawValue) + "|" + std::to_string(index.size(i)) +
                       "|" + std::to_string(index.mtime(i)) + "|" + std::to_string(index.ctime(i)));
    }
    return entries;
}

}  // namespace quorvanta::cli
