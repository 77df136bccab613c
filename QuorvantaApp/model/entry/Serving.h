// The launch and the quit of the application as seen by the model, shared by the run without
// windows and the desktop shell.
//
// Launch: the model goes to the local API host, which starts its server when the switch is on;
// without windows, a server that could not start is told on the launch's message stream (the
// host's error, the text the settings section shows), and so is a settings file that could not be
// read in full (one line, SettingsNotice.h), and from then on each save of a file of the data
// folder that fails (AppModel::saveFailed, one line each). The folders a volume cannot read, the
// folders beyond the watch limit and the snapshots that could not be read are told through their
// own links (tellUnreadableFolders, tellPolledFolders, tellUnreadableSnapshots, tellChangedFiles).
// Then scans start
// when the sources are configured or roots were forced. Otherwise nothing starts (choosing sources
// needs a window).
//
// Quit, run once whoever asks; later requests are ignored. In order: the main queue begins
// shutting down, so that a local API request arriving during the saves is refused at once instead
// of waiting for the main thread; the host's server stops (its socket goes, and each connection it
// took, waiting or under way, gets its reply or "shutting down" within a bound); the event source
// hands over the changes it has not delivered yet (the stream latency); each volume that is
// neither scanning nor offline, in model order, has its watcher flushed and its snapshot written
// synchronously; the global order is written again when another program changed its file
// (AppModel::writeGlobalOrder); the other files of the data folder whose last save failed are
// written again (AppModel::retryFailedSaves); then the process ends through `end` (the bounded end), with status
// 0 when every one of those saves wrote its file or was refused (a scan began meanwhile), and
// status 1 after a save that failed: each such failure is told on `messages` first, one line each
// (AppModel::SaveFailure), and the previous file stays.
//
// Threads: main thread (the model's).
#pragma once

#include "QuorvantaApp/model/api_host/LocalAPIHost.h"
#include "QuorvantaApp/model/app/AppModel.h"
#include "QuorvantaApp/model/entry/ProcessEnd.h"
#include "platform/notify/Connection.h"
#include "platform/settings/FileSettings.h"

#include <cstdio>
#include <memory>

namespace quorvanta::app {

// The first step of both launches: the model goes to the host, whose server starts when the switch
// is on.
void serveModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host);
// Tells on `messages` (null: nothing is told) each folder that a volume could not read, as the
// model finds it: one line naming the folder and the system's reason. Told until the link is
// dropped.
platform::Connection tellUnreadableFolders(AppModel& model, std::FILE* messages);
// Tells on `messages` (null: nothing is told) when folders of the volumes begin to be checked only
// once a minute, beyond the system's watch limit (one line naming their count and the setting that
// raises the limit), and when every folder is watched again (one line). Told until the link is
// dropped.
platform::Connection tellPolledFolders(AppModel& model, std::FILE* messages);
// Tells on `messages` (null: nothing is told) each snapshot that was there but could not be read,
// as its volume starts: one line naming the volume, the file and what was wrong. Told until the
// link is dropped.
platform::Connection tellUnreadableSnapshots(AppModel& model, std::FILE* messages);
// Tells on `messages` (null: nothing is told) each file of the data folder that another program
// wrote or shortened while it was mapped, as the model finds it (AppModel::fileChangedElsewhere):
// one line naming the file, and the volume for its own files. Told until the link is dropped.
platform::Connection tellChangedFiles(AppModel& model, std::FILE* messages);
// Tells on `messages` (null: nothing is told) the content index's trouble: at once when the model
// already holds it (a damaged database found at the start, a database that cannot be opened), then
// each new one as the model finds it (AppModel::contentTrouble), one line each
// (maintenance::contentNotice). Told until the link is dropped.
platform::Connection tellContentTrouble(AppModel& model, std::FILE* messages);
// The launch without windows: serveModel, the host's error and the warning of `settingsFile` (null:
// none) on `messages` (null: nothing is told), then the scans when they may start. Returns the link
// that tells each failed save on `messages` until it is dropped; the quit tells its own
// saves' failures, so the link goes before it.
platform::Connection launchModel(const std::shared_ptr<AppModel>& model, LocalAPIHost& host, const Prefs& prefs,
                                 bool rootsForced, std::FILE* messages,
                                 const platform::FileSettings* settingsFile = nullptr);

class QuitSequence {
public:
    QuitSequence(std::shared_ptr<AppModel> model, LocalAPIHost& host, platform::MainQueue& main, ProcessEnd end,
                 std::FILE* messages = stderr);

    // Runs the quit when it has not run yet and returns true; otherwise does nothing and
    // returns false. Returns only when the end's seam returns.
    bool request();
    bool requested() const { return requested_; }

private:
    std::shared_ptr<AppModel> model_;
    LocalAPIHost& host_;
    platform::MainQueue& main_;
    ProcessEnd end_;
    std::FILE* messages_;
    bool requested_ = false;
};

}  // namespace quorvanta::app
