/*
 * Turns the command line into a run. It reads the options, applies the one-run settings and checks
 * the forced roots, then does one of three things: prints the usage text, runs the benchmark or
 * self test over a model on the loop, or takes the single-instance lock and hands a model to the
 * desktop runner. Every path ends through a copy of the services' ProcessEnd whose exit records
 * the status in a local, so runEntry can return it when the seam returns. In desktop mode the
 * order is fixed: lock, runner's prepare, listener, claimed, then the model on the prepared queue.
 */
#include "QuorvantaApp/model/entry/Entry.h"

#include "QuorvantaApp/model/columns/KindStyle.h"
#include "QuorvantaApp/model/entry/ForcedRoots.h"
#include "QuorvantaApp/model/entry/SelfTest.h"
#include "QuorvantaApp/model/entry/StartupBench.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quorvanta::app {

// Each setting is touched only when its option was given, so an earlier ColumnSets::forced is left
// as it was when "--show-columns" is absent.
void applyOneRunSettings(const EntryOptions& options, platform::Settings& settings) {
    if (options.forcedColumns) ColumnSets::forced = options.forcedColumns;
    if (options.kindStyle) settings.setOverlay(kindStyleKey, *options.kindStyle);
}

namespace {

// `given`, or the process's current folder when it is empty ("/" when that cannot be read).
std::string currentFolderOr(const std::string& given) {
    if (!given.empty()) return given;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // An unreadable current folder gives "/" as the base, so a relative root such as "x" becomes
    // "/x" rather than staying relative.
    return error ? std::string("/") : here.string();
}

void tell(std::FILE* messages, const std::string& line) {
    std::fprintf(messages, "%s\n", line.c_str());
    std::fflush(messages);
}

// Whether the model of a measuring mode has a volume to measure; says so on `messages` when not.
bool hasSomethingToMeasure(const AppModel& model, std::FILE* messages) {
    // The model is made before this check, so an empty list means that neither forced roots nor
    // chosen sources gave a volume.
    if (!model.volumes->empty()) return true;
    tell(messages, core::tr("%@ has nothing to index: no --root was given and no drives or folders are chosen.",
                            core::AppInfo::name()));
    return false;
}

}  // namespace

int runEntry(std::vector<std::string> args, platform::Clock::TimePoint t0, const DesktopRunner& runner,
             EntryServices& services) {
    const EntryOptions options = EntryOptions::read(std::move(args), currentFolderOr(services.currentFolder));

    // Records the status the seam was given, for the caller that gets control back (tests).
    int status = 0;
    // The end is copied and its exit wrapped: the wrapper stores the code in `status`, then calls
    // the caller's seam, or calls _exit when there is none.
    ProcessEnd end = services.end;
    end.exit = [&status, seam = services.end.exit](int code) {
        status = code;
        if (seam)
            seam(code);
        else
            _exit(code);
    };

    if (options.mode == EntryMode::help) {
        std::fputs(services.usage.c_str(), end.out);
        end.finish(nullptr, 0);
        return status;
    }
    applyOneRunSettings(options, services.settings ? *services.settings : platform::standardSettings());

    const ForcedRoots roots =
        ForcedRoots::check(options.roots, services.files ? *services.files : platform::realFileSystem());
    for (const std::string& refusal : roots.refusals) tell(services.messages, refusal);
    const bool measuring = options.mode == EntryMode::startupBench || options.mode == EntryMode::selfTest;
    // Example: "--root /a --root /missing" in desktop mode keeps /a and goes on, while the same
    // roots in a measuring mode end with 1. Roots that were given but all refused end every mode
    // with 1. No roots at all passes this check.
    if ((measuring && !roots.refusals.empty()) || (!options.roots.empty() && roots.usable.empty())) {
        end.finish(nullptr, 1);
        return status;
    }
    const auto makeModel = [&](platform::MainQueue& main) {
        // The model's services are built over the queue each mode passes: services.loop for the
        // measuring modes, the runner's prepared queue for the desktop.
        return AppModel::create(roots.usable, options.persist,
                                services.dependencies ? services.dependencies(main) : AppModel::Dependencies(main));
    };

    switch (options.mode) {
        case EntryMode::help:  // answered above
            break;
        // Both measuring modes run and finish inside their case and return; only the desktop falls
        // through to the lock below.
        case EntryMode::startupBench: {
            const auto model = makeModel(services.loop);
            if (hasSomethingToMeasure(*model, services.messages))
                StartupBench::run(*model, t0, services.loop, end, services.benchCap);
            else
                end.finish(model.get(), 1);
            return status;
        }
        case EntryMode::selfTest: {
            const auto model = makeModel(services.loop);
            if (hasSomethingToMeasure(*model, services.messages))
                SelfTest::run(*model, options.queries, services.loop, end);
            else
                end.finish(model.get(), 1);
            return status;
        }
        case EntryMode::desktop:
            break;
    }
    // The lock is taken before the runner prepares anything. A claim without an instance ends with
    // the claim's status, after its message when it has one.
    const SingleInstance::Claim claim = SingleInstance::claim(services.instance);
    if (!claim.instance) {
        if (!claim.message.empty()) std::fprintf(services.messages, "%s\n", claim.message.c_str());
        end.finish(nullptr, claim.status);
        return status;
    }
    const DesktopStart start = runner.prepare();
    if (!start.main) {
        end.finish(nullptr, start.status);
        return status;
    }
    // The runner's reopen is read at each activation, so a shell may set it once its windows exist.
    claim.instance->listen(*start.main, [&runner] {
        if (runner.reopen) runner.reopen();
    });
    if (runner.claimed) runner.claimed(*claim.instance);
    const auto model = makeModel(*start.main);
    // The runner's result becomes the exit status; it is passed to finish together with the model
    // so the model winds down before the end.
    end.finish(model.get(), runner.run(model));
    return status;
}

}  // namespace quorvanta::app
