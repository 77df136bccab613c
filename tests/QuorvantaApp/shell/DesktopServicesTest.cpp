// Opening through the desktop: the opener starts detached (a session of its own, the standard
// descriptors on /dev/null, no signal blocked, the URL as its one argument with no shell between)
// and outlives the request; its end is reaped. Texts the opener would take for options are refused.
// Files go as URIs of their raw path bytes. Revealing asks a file manager on the session bus (a
// private bus and a fake FileManager1 here), and without one opens the parent folders. An opener
// missing from $PATH, one that cannot start and one that ends with an error status each give an
// alert that names the file and the reason.
#include "QuorvantaApp/shell/DesktopServices.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/QtMainQueue.h"
#include "QuorvantaCore/lang/Lang.h"
#include "platform/time/Clock.h"

#include "tests/QuorvantaApp/support/PrivateBus.h"

#include "tests/support/EnvOverride.h"
#include "tests/support/PollFor.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/PostedEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::pollFor;
using quorvanta::test::readFile;
using quorvanta::test::TempDir;

// A stand-in opener: once $QV_OPENER_GO exists (the test makes it after the request returned, so
// the opener outlives the request), it writes what it was started with to $QV_OPENER_OUT, as
// "key=value" lines.
fs::path standInOpener(const TempDir& dir) {
    const fs::path script = dir.write("opener",
                                      "#!/bin/sh\n"
                                      "while [ ! -e \"$QV_OPENER_GO\" ]; do sleep 0.01; done\n"
                                      "stdout=$(readlink /proc/$$/fd/1)\n"
                                      "{\n"
                                      "  echo \"args=$#\"\n"
                                      "  echo \"url=$1\"\n"
                                      "  echo \"pid=$$\"\n"
                                      "  echo \"session=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
                                      "  echo \"blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\"\n"
                                      "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                                      "  echo \"stdout=$stdout\"\n"
                                      "} > \"$QV_OPENER_OUT.part\"\n"
                                      "mv \"$QV_OPENER_OUT.part\" \"$QV_OPENER_OUT\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

TEST(DesktopServices, TheOpenerStartsDetachedWithTheURLAsItsOneArgument) {
    TempDir dir;
    const fs::path out = dir / "seen";
    const fs::path go = dir / "go";
    quorvanta::test::EnvOverride where("QV_OPENER_OUT", out.string());
    quorvanta::test::EnvOverride when("QV_OPENER_GO", go.string());
    ScriptedDialogs dialogs;
    QtMainQueue main;
    XdgDesktopServices desktop(dialogs, main, standInOpener(dir).string());
    const std::string url = "/home/me/My Files/$(touch pwned) 'quoted'.txt";

    // The application blocks its termination signals; the opener must not inherit that.
    sigset_t terminate, before;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &before);
    const bool opened = desktop.openUrl(url);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(opened);
    dir.write("go", "");
    ASSERT_TRUE(pollFor([&] { return fs::exists(out); })) << "the opener never ran";
    const auto seen = keyValues(readFile(out));
    EXPECT_EQ(seen.at("args"), "1");
    EXPECT_EQ(seen.at("url"), url);
    EXPECT_EQ(seen.at("session"), seen.at("pid")) << "not in a session of its own";
    EXPECT_EQ(seen.at("blocked"), "0000000000000000");
    EXPECT_EQ(seen.at("stdin"), "/dev/null");
    EXPECT_EQ(seen.at("stdout"), "/dev/null");
    EXPECT_FALSE(fs::exists("pwned"));
    const fs::path process = "/proc/" + seen.at("pid");
    EXPECT_TRUE(pollFor([&] { return !fs::exists(process); })) << "the opener's end was never reaped";
}

TEST(DesktopServices, RefusesWhatTheOpenerWouldTakeForAnOption) {
    TempDir dir;
    ScriptedDialogs dialogs;
    QtMainQueue main;
    XdgDesktopServices desktop(dialogs, main, standInOpener(dir).string());
    for (const char* url : {"", "-", "--version", "-help"}) EXPECT_FALSE(desktop.openUrl(url)) << url;
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(DesktopServices, NamesInAlertsAreTheFilesLastName) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {fileURI("/home/me/My Files/a b.txt"), "a b.txt"},
        {fileURI("/home/me/Docs/"), "Docs"},
        {fileURI("/home/me/b\xff.txt"), "b\xEF\xBF\xBD.txt"},
        {fileURI("/"), "/"},
        {"https://example.org/page", "https://example.org/page"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(shownName(url), name) << url;
}

TEST(DesktopServices, FileURIsCarryThePathsRawBytes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/me/a.txt", "file:///home/me/a.txt"},
        {"/home/me/-dash.txt", "file:///home/me/-dash.txt"},
        {"/home/me/My Files/x#1?.txt", "file:///home/me/My%20Files/x%231%3F.txt"},
        {"/home/me/b\xff.txt", "file:///home/me/b%FF.txt"},
        {"/home/me/\xc3\xa9t\xc3\xa9~_.txt", "file:///home/me/%C3%A9t%C3%A9~_.txt"},
        {"/", "file:///"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(fileURI(path), uri) << path;
    EXPECT_EQ(parentFolder("/home/me/a.txt"), "/home/me");
    EXPECT_EQ(parentFolder("/a.txt"), "/");
}

// A stand-in opener that leaves, per start, a file in $QV_OPENER_DIR with its argument count and
// arguments, one a line. It finds its own tools whatever $PATH the test set.
fs::path recordingOpener(const TempDir& dir, std::string_view name = "recording-opener") {
    const fs::path script = dir.write(name,
                                      "#!/bin/sh\n"
                                      "PATH=/usr/bin:/bin\n"
                                      "printf '%s\\n' \"$#\" \"$@\" > \"$QV_OPENER_DIR/$$.part\"\n"
                                      "mv \"$QV_OPENER_DIR/$$.part\" \"$QV_OPENER_DIR/$$.seen\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// The single arguments the recording opener was started with, sorted, once `starts` starts have
// been seen.
std::vector<std::string> openedWith(const fs::path& seen, std::size_t starts) {
    std::vector<std::string> arguments;
    const auto count = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(seen)) n += entry.path().extension() == ".seen";
        return n;
    };
    EXPECT_TRUE(pollFor([&] { return count() >= starts; })) << "the opener was not started " << starts << " times";
    for (const auto& entry : fs::directory_iterator(seen)) {
        if (entry.path().extension() != ".seen") continue;
        const std::string text = readFile(entry.path());
        EXPECT_EQ(text.substr(0, 2), "1\n") << "not one argument: " << text;
        arguments.push_back(text.substr(2, text.size() - 3));
    }
    std::sort(arguments.begin(), arguments.end());
    return arguments;
}

TEST(DesktopServices, EachFileReachesTheOpenerAsItsURIEvenANameStartingWithADash) {
    TempDir dir;
    const fs::path seen = dir / "seen";
    fs::create_directories(seen);
    quorvanta::test::EnvOverride where("QV_OPENER_DIR", seen.string());
    ScriptedDialogs dialogs;
    QtMainQueue main;
    XdgDesktopServices desktop(dialogs, main, recordingOpener(dir).string());
    const std::vector<std::string> paths{"/media/me/Disk/-rf", "/media/me/Disk/b\xff c.txt"};
    for (const auto& path : paths) ASSERT_TRUE(desktop.openUrl(fileURI(path)));
    EXPECT_EQ(openedWith(seen, 2), (std::vector<std::string>{"file:///media/me/Disk/-rf",
                                                             "file:///media/me/Disk/b%FF%20c.txt"}));
}

// Takes FileManager1.ShowItems calls on a private bus, as a file manager would.
class FakeFileManager final : public QDBusVirtualObject {
public:
    std::vector<QStringList> shown;
    std::vector<QString> startupIds;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("ShowItems") || message.arguments().size() != 2) return false;
        shown.push_back(message.arguments()[0].toStringList());
        startupIds.push_back(message.arguments()[1].toString());
        connection.send(message.createReply());
        return true;
    }
};

bool runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.hasExpired(20'000)) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

TEST(DesktopServices, RevealAsksTheFileManagerOnTheBusAndElseOpensTheParentFolders) {
    if (!test::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "the private bus did not start";
    TempDir dir;
    const fs::path seen = dir / "seen";
    fs::create_directories(seen);
    quorvanta::test::EnvOverride where("QV_OPENER_DIR", seen.string());
    const std::vector<std::string> paths{"/media/me/Disk/a b.txt", "/media/me/Disk/-x", "/media/me/Other/c\xff"};
    ScriptedDialogs dialogs;
    QtMainQueue main;

    {
        // Without the service, each distinct parent folder goes to the opener.
        XdgDesktopServices desktop(dialogs, main, recordingOpener(dir).string(),
                                   bus.connect(QStringLiteral("no-manager")));
        ASSERT_TRUE(desktop.reveal(paths));
        EXPECT_EQ(openedWith(seen, 2),
                  (std::vector<std::string>{"file:///media/me/Disk", "file:///media/me/Other"}));
    }
    for (const auto& entry : fs::directory_iterator(seen)) fs::remove(entry.path());

    QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
    FakeFileManager manager;
    ASSERT_TRUE(service.registerService(QString::fromLatin1(XdgDesktopServices::kFileManagerService)));
    ASSERT_TRUE(service.registerVirtualObject(QString::fromLatin1(XdgDesktopServices::kFileManagerPath), &manager,
                                              QDBusConnection::SingleNode));
    XdgDesktopServices desktop(dialogs, main, recordingOpener(dir).string(), bus.connect(QStringLiteral("asker")));
    ASSERT_TRUE(desktop.reveal(paths));
    ASSERT_TRUE(runEventsUntil([&] { return !manager.shown.empty(); })) << "ShowItems never arrived";
    EXPECT_EQ(manager.shown[0], (QStringList{QStringLiteral("file:///media/me/Disk/a%20b.txt"),
                                             QStringLiteral("file:///media/me/Disk/-x"),
                                             QStringLiteral("file:///media/me/Other/c%FF")}));
    EXPECT_EQ(manager.startupIds[0], QString());
    EXPECT_TRUE(fs::is_empty(seen)) << "the opener was started besides the file manager";
    service.unregisterObject(QString::fromLatin1(XdgDesktopServices::kFileManagerPath));
    EXPECT_TRUE(dialogs.shown.empty());
}

const std::string kNeedsXdgUtils =
    "“xdg-open” from the xdg-utils package is needed to open files. Install that package and try again.";

// The opener is looked for on $PATH at each request: missing, it is one alert that names the file
// and the package, for a reveal as well, and nothing is started; installed later, the next request
// finds it. A file named xdg-open that cannot be run is passed over.
TEST(DesktopServices, AnOpenerMissingFromThePathIsAnAlertAndIsLookedForAgainEachTime) {
    core::Lang::shared().setChoice("en");
    TempDir dir;
    const fs::path seen = dir / "seen";
    fs::create_directories(seen);
    quorvanta::test::EnvOverride where("QV_OPENER_DIR", seen.string());
    fs::create_directories(dir / "bin");
    dir.write("plain/xdg-open", "#!/bin/sh\n");  // not executable
    quorvanta::test::EnvOverride path("PATH", (dir / "plain").string() + ":relative:" + (dir / "bin").string());
    ScriptedDialogs dialogs;
    QtMainQueue main;
    dialogs.answers = {0, 0};
    XdgDesktopServices desktop(dialogs, main);

    EXPECT_FALSE(desktop.openUrl(fileURI("/home/me/My Files/report.pdf")));
    EXPECT_FALSE(desktop.reveal({"/media/me/Disk/a.txt", "/media/me/Other/b.txt"}));
    ASSERT_EQ(dialogs.shown.size(), 2u) << "one alert for the reveal, not one per folder";
    EXPECT_EQ(dialogs.shown[0].message, "“report.pdf” could not be opened");
    EXPECT_EQ(dialogs.shown[0].informative, kNeedsXdgUtils);
    EXPECT_EQ(dialogs.shown[0].style, Alert::Style::warning);
    EXPECT_EQ(dialogs.shown[1].message, "“Disk” could not be opened");
    EXPECT_EQ(dialogs.shown[1].informative, kNeedsXdgUtils);
    EXPECT_TRUE(fs::is_empty(seen)) << "something was started";

    recordingOpener(dir, "bin/xdg-open");
    EXPECT_TRUE(desktop.openUrl(fileURI("/home/me/My Files/report.pdf")));
    EXPECT_EQ(openedWith(seen, 1), std::vector<std::string>{"file:///home/me/My%20Files/report.pdf"});
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

// The application's main queue, counting the posts that reach it, so that a test knows when the
// threads that wait for the openers have handed every end over.
class CountedMainQueue final : public platform::MainQueue {
public:
    CountedMainQueue() : MainQueue(platform::realClock()) {}
    void post(platform::Task task) override {
        queue.post(std::move(task));
        posts += 1;
    }
    void postAfter(platform::Clock::Duration delay, platform::Task task) override {
        queue.postAfter(delay, std::move(task));
    }
    bool isMainThread() const override { return queue.isMainThread(); }

    QtMainQueue queue;
    std::atomic<int> posts{0};
};

// A stand-in opener that ends with the status its URL's file name gives ("gone-2.txt": 2; none: 4).
fs::path statusOpener(const TempDir& dir) {
    const fs::path opener = dir.write("status-opener",
                                      "#!/bin/sh\n"
                                      "case \"$1\" in *-0.txt) exit 0;; *-2.txt) exit 2;; *-3.txt) exit 3;; esac\n"
                                      "exit 4\n");
    fs::permissions(opener, fs::perms::owner_all);
    return opener;
}

// An opener that cannot start is told at once; one that ends with an error status is told once it
// ended, on the main thread, with xdg-open's meaning of the status; one that ends well is not.
TEST(DesktopServices, AnOpenerThatCannotStartOrEndsWithAnErrorIsAnAlert) {
    core::Lang::shared().setChoice("en");
    TempDir dir;
    ScriptedDialogs dialogs;
    dialogs.answers = {0, 0, 0, 0, 0};
    CountedMainQueue main;

    XdgDesktopServices unstartable(dialogs, main, dir.write("not-executable", "#!/bin/sh\n").string());
    EXPECT_FALSE(unstartable.openUrl(fileURI("/home/me/a.txt")));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, "“a.txt” could not be opened");
    EXPECT_EQ(dialogs.shown[0].informative, "“xdg-open” could not be started: Permission denied.");

    XdgDesktopServices desktop(dialogs, main, statusOpener(dir).string());
    const std::vector<std::string> names{"fine-0.txt", "gone-2.txt", "odd-3.txt", "broken-4.txt"};
    for (const auto& name : names) EXPECT_TRUE(desktop.openUrl(fileURI("/home/me/" + name))) << name;
    EXPECT_EQ(dialogs.shown.size(), 1u) << "an end was told off the main queue";
    // Every end, a good one too, comes to the main thread, which tells those that failed.
    ASSERT_TRUE(pollFor([&] { return main.posts.load() >= static_cast<int>(names.size()); }))
        << "the openers' ends never reached the main queue";
    quorvanta::test::runPostedEvents();
    std::vector<std::pair<std::string, std::string>> alerts;
    for (std::size_t i = 1; i < dialogs.shown.size(); ++i)
        alerts.emplace_back(dialogs.shown[i].message, dialogs.shown[i].informative);
    std::sort(alerts.begin(), alerts.end());
    EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                          {"“broken-4.txt” could not be opened", "“xdg-open” ended with status 4."},
                          {"“gone-2.txt” could not be opened", "“gone-2.txt” no longer exists."},
                          {"“odd-3.txt” could not be opened", "No program is set up to open it."},
                      }));
}

// The end of an opener that is handed to the main thread after it asked, but runs there only once
// the services are gone, is dropped and touches nothing of them.
TEST(DesktopServices, AnOpenersEndAfterTheServicesWentIsNoAlert) {
    core::Lang::shared().setChoice("en");
    TempDir dir;
    ScriptedDialogs dialogs;
    dialogs.answers = {0};
    CountedMainQueue main;
    {
        XdgDesktopServices desktop(dialogs, main, statusOpener(dir).string());
        ASSERT_TRUE(desktop.openUrl(fileURI("/home/me/broken-4.txt")));
        ASSERT_TRUE(pollFor([&] { return main.posts.load() == 1; })) << "the opener's end never reached the main queue";
    }
    quorvanta::test::runPostedEvents();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
}

}  // namespace
}  // namespace quorvanta::app
