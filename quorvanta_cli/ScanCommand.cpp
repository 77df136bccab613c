// scan <path> [--threads N] [--mode bulk|fts|fm]: walks one tree in the chosen way and prints
// one report line, so the modes can be compared on the same tree. Nothing is kept.
#include "quorvanta_cli/Commands.h"
#include "quorvanta_cli/Options.h"
#include "quorvanta_cli/ScanModes.h"
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"

#include <string>

namespace quorvanta::cli {
namespace {

[[noreturn]] void cannotOpen(Cli& cli, const std::string& path, int error) {
    cli.out << "cannot open " << path << '\n';
    pathFailure(cli, "cannot open", path, error);
    endRun(kFailed);
}

// The label shows the thread count as read, before the engine bounds it.
void scanBulk(Cli& cli, const std::string& path, std::int64_t threads) {
    scan_stats stats{};
    core::UnreadableFolders unreadable;
    const double start = now();
    if (const int error = scan_bulk(path, threads, stats, unreadable)) cannotOpen(cli, path, error);
    const double seconds = now() - start;
    tellUnreadable(cli.err, unreadable.list());
    report(cli.out, "bulk/" + std::to_string(threads), stats, seconds);
}

void scanFts(Cli& cli, const std::string& path) {
    scan_stats stats{};
    core::UnreadableFolders unreadable;
    const double start = now();
    if (const int error = scan_fts(path, stats, unreadable)) cannotOpen(cli, path, error);
    const double seconds = now() - start;
    tellUnreadable(cli.err, unreadable.list());
    report(cli.out, "fts", stats, seconds);
}

void scanFM(Cli& cli, const std::string& path) {
    scan_stats stats{};
    core::UnreadableFolders unreadable;
    const double start = now();
    if (const int error = scan_fm(path, stats, unreadable)) cannotOpen(cli, path, error);
    const double seconds = now() - start;
    tellUnreadable(cli.err, unreadable.list());
    report(cli.out, "filemanager", stats, seconds);
}

}  // namespace

int scanCommand(Cli& cli) {
    const auto path = cli.args.at(1);
    if (!path) usageExit(cli, "scan");
    const std::int64_t threads = cli.args.number(options::scan::threads);
    const std::string mode = cli.args.text(options::scan::mode);
    if (mode == "fts")
        scanFts(cli, *path);
    else if (mode == "fm")
        scanFM(cli, *path);
    else
        scanBulk(cli, *path, threads);
    return kSuccess;
}

}  // namespace quorvanta::cli
