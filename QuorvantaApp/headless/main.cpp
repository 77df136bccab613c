// quorvanta-headless: the application without Qt and without a display. Its main loop is a
// RunLoop; the start-up benchmark and the self test run on it, and "--help" prints its usage.
// Without a mode option it serves: the model is launched (local API, scans; a local API that
// cannot start, a settings file that could not be read in full, each save of a file of the data
// folder that fails, each snapshot that could not be read, each folder that cannot be read, and
// folders only checked once a minute beyond the system's watch limit, and their return to live
// watching, are told on standard error), the loop runs until SIGTERM, SIGINT or SIGHUP, and the
// quit saves the volumes (and writes again the files whose save failed) and ends the process with
// status 0, or 1 when a save failed (told on standard error). Serving takes the data folder's lock
// first, as the desktop application does: a launch while another instance runs asks that one to
// reopen and ends, saying so on standard error, and an activation that reaches this one is
// answered and does nothing (there is no window to show); the quit removes the activation socket.
#include "QuorvantaApp/model/api_host/LocalAPIHost.h"
#include "QuorvantaApp/model/entry/Entry.h"
#include "QuorvantaApp/model/entry/Serving.h"
#include "QuorvantaApp/model/entry/Usage.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/process/TerminationSignals.h"
#include "platform/settings/FileSettings.h"
#include "platform/system/FreeMemory.h"

#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const quorvanta::platform::Clock::TimePoint t0{std::chrono::seconds(start.tv_sec) +
                                                   std::chrono::nanoseconds(start.tv_nsec)};

    using namespace quorvanta;
    // A server runs for long: what its bursts of changes free goes back rather than staying kept.
    platform::keepHeapLean();
    const std::vector<std::string> args(argv, argv + argc);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const app::EntryOptions options = app::EntryOptions::read(args, error ? std::string("/") : here.string());
    // Serving: the termination signals are blocked before the first thread exists.
    std::optional<platform::TerminationSignals> signals;
    if (options.mode == app::EntryMode::desktop) signals.emplace();

    platform::RunLoop loop;
    app::EntryServices services(loop);
    services.currentFolder = error ? std::string("/") : here.string();
    services.usage = app::headlessUsage();
    app::DesktopRunner windowless;
    windowless.prepare = [&loop] { return app::DesktopStart{&loop, 0}; };
    // The quit's end removes the activation socket, while the data folder's lock is still held.
    windowless.claimed = [&services](app::SingleInstance& instance) {
        services.end.letGo = [&instance] { instance.stopListening(); };
    };
    windowless.run = [&](const std::shared_ptr<app::AppModel>& model) {
        app::LocalAPIHost& host = app::LocalAPIHost::shared();
        app::QuitSequence quit(model, host, loop, services.end, services.messages);
        platform::Connection toldSaves;
        const platform::Connection toldFolders = app::tellUnreadableFolders(*model, services.messages);
        const platform::Connection toldPolling = app::tellPolledFolders(*model, services.messages);
        const platform::Connection toldSnapshots = app::tellUnreadableSnapshots(*model, services.messages);
        const platform::Connection toldChanges = app::tellChangedFiles(*model, services.messages);
        const platform::Connection toldContent = app::tellContentTrouble(*model, services.messages);
        signals->start(loop, [&] {
            toldSaves.disconnect();
            quit.request();
            loop.quit();
        });
        toldSaves = app::launchModel(model, host, app::Prefs::shared(), !options.roots.empty(), services.messages,
                                     &platform::standardFileSettings());
        loop.run();
        return 0;
    };
    return app::runEntry(args, t0, windowless, services);
}
