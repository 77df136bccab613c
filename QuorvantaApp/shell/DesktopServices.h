// What the windows ask of the desktop outside the application: opening a file, a folder or a link
// with the user's preferred program, and showing files in the file manager. The desktop's own
// opener is xdg-open, looked for on $PATH at each request (so installing xdg-utils while the
// application runs helps at once) and started detached so that it, and the program it starts,
// outlive the request (Qt's own opener does nothing under the offscreen platform).
// RecordingDesktopServices stands in for tests.
//
// Files travel as file URIs made from the path's raw bytes (fileURI): every byte but the
// unreserved ones and "/" percent-encoded, so that a name starting with "-" or holding bytes that
// are not UTF-8 reaches the other program as it is on disk.
//
// Revealing asks the file manager through org.freedesktop.FileManager1.ShowItems on the session
// bus, without waiting for its answer. When the bus is not there, or the service is neither
// running nor activatable, each distinct parent folder of the files is opened instead, in the
// order of the files.
//
// Errors: nothing fails silently. When the opener is missing, cannot be started, or ends with an
// error status, an alert (through the DialogPresenter given) names what was to be opened and why:
// for a missing opener, that xdg-open from the xdg-utils package is needed. The exit status is
// waited for off the main thread; its alert comes later, through the main queue given, and is
// dropped when the services are gone by then. openUrl returns false when nothing was started
// (after its alert), so a caller opening many files stops at the first; it refuses without an
// alert a text that xdg-open would read as one of its options (a leading "-") or an empty one,
// which no file URI is. reveal returns false when it reached neither the file manager nor the
// opener.
//
// Threads: main thread.
#pragma once

#include "platform/dispatch/MainQueue.h"

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvanta::platform {
class MainQueueLink;
}

namespace quorvanta::app {

class DialogPresenter;

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Opens `url` (an absolute path or a URL); false when nothing was started.
    virtual bool openUrl(const std::string& url) = 0;
    // Shows the files at `paths` (absolute, raw bytes) in the file manager, selected.
    virtual bool reveal(const std::vector<std::string>& paths) = 0;
};

// "file://" and the absolute `path` percent-encoded byte by byte (RFC 3986 unreserved characters
// and "/" stay as they are).
std::string fileURI(std::string_view path);

// The folder that holds `path` ("/" for a file in the root).
std::string parentFolder(std::string_view path);

// What an alert about `url` calls it: the last name of a file URI's path, decoded and repaired for
// display ("My Files" for "file:///home/me/My%20Files/"), the URL itself for any other.
std::string shownName(std::string_view url);

class XdgDesktopServices final : public DesktopServices {
public:
    static constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
    static constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kOpener = "xdg-open";

    // `dialogs` shows the alerts; it and `main`, the main queue that the alerts of openers ending
    // later come through, must outlive the services. `opener`: the program started with the URL as
    // its one argument, looked for on $PATH at each request, or used as it is when it holds a "/".
    // `bus`: where the file manager is asked to reveal; none: the user's session bus.
    XdgDesktopServices(DialogPresenter& dialogs, platform::MainQueue& main, std::string opener = kOpener,
                       std::optional<QDBusConnection> bus = std::nullopt);
    ~XdgDesktopServices() override;
    bool openUrl(const std::string& url) override;
    bool reveal(const std::vector<std::string>& paths) override;

private:
    // Shows the alert that `url` could not be opened, for `reason`.
    void alert(const std::string& url, const std::string& reason) const;
    // Whether the bus has the file manager service running or can start it.
    bool fileManagerReachable(const QDBusConnection& bus) const;

    DialogPresenter& dialogs_;
    const std::string opener_;
    const std::optional<QDBusConnection> bus_;
    // The way back from the threads that wait for the openers; cut when the services go.
    const std::shared_ptr<platform::MainQueueLink> main_;
};

class RecordingDesktopServices final : public DesktopServices {
public:
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return succeeds;
    }
    bool reveal(const std::vector<std::string>& paths) override {
        revealed.push_back(paths);
        return succeeds;
    }

    std::vector<std::string> opened;                 // every open request, in order
    std::vector<std::vector<std::string>> revealed;  // every reveal request, in order
    bool succeeds = true;                            // what the requests answer
};

}  // namespace quorvanta::app
