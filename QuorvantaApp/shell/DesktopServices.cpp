#include "QuorvantaApp/shell/DesktopServices.h"

#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/json/UTF8Repair.h"
#include "QuorvantaCore/lang/Tr.h"
#include "platform/dispatch/MainQueueLink.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PathText.h"
#include "platform/process/ChildProgram.h"
#include "platform/process/FindProgram.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>

#include <algorithm>

namespace quorvanta::app {

std::string fileURI(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~' || byte == '/';
        if (keep) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 0xF]);
        }
    }
    return uri;
}

std::string parentFolder(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string shownName(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    if (!url.starts_with(kScheme)) return core::repairUTF8(url);
    const QByteArray path = QByteArray::fromPercentEncoding(
        QByteArray(url.data() + kScheme.size(), static_cast<qsizetype>(url.size() - kScheme.size())));
    const std::string_view name = platform::lastComponent(std::string_view(path.data(), path.size()));
    return core::repairUTF8(name.empty() ? std::string_view("/") : name);
}

namespace {

// Why the opener's end with `status` means the URL was not opened; none for a status that means
// it was (0), or an end by a signal (-1), which came from outside.
std::optional<std::string> exitReason(int status, const std::string& url) {
    switch (status) {
        case 0:
        case -1:
            return std::nullopt;
        case 2:  // xdg-open: a file named on the command line does not exist
            return core::tr("“%@” no longer exists.", shownName(url));
        case 3:  // xdg-open: no program, or no way at all, to open it
            return core::tr("No program is set up to open it.");
        default:
            return core::tr("“xdg-open” ended with status %lld.", static_cast<long long>(status));
    }
}

}  // namespace

XdgDesktopServices::XdgDesktopServices(DialogPresenter& dialogs, platform::MainQueue& main, std::string opener,
                                       std::optional<QDBusConnection> bus)
    : dialogs_(dialogs), opener_(std::move(opener)), bus_(std::move(bus)), main_(platform::MainQueueLink::make(main)) {}

XdgDesktopServices::~XdgDesktopServices() { main_->cut(); }

void XdgDesktopServices::alert(const std::string& url, const std::string& reason) const {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = core::tr("“%@” could not be opened", shownName(url));
    alert.informative = reason;
    dialogs_.alert(alert);
}

bool XdgDesktopServices::openUrl(const std::string& url) {
    if (url.empty() || url.front() == '-') return false;
    const std::optional<std::string> program =
        opener_.find('/') != std::string::npos ? std::optional(opener_) : platform::findProgramOnPath(opener_);
    if (!program) {
        alert(url, core::tr("“xdg-open” from the xdg-utils package is needed to open files. Install that package "
                            "and try again."));
        return false;
    }
    // Runs on the thread that waits for the opener: the end goes to the main thread, which tells it
    // when it failed, and only while the services, which cut the link when they go, are there.
    const auto ended = [main = main_, this, url](int status) {
        main->post([this, url, status] {
            if (const auto reason = exitReason(status, url)) alert(url, *reason);
        });
    };
    const platform::DetachedStart start = platform::startDetachedProgram(*program, *program, {url}, ended);
    if (!start.started()) {
        alert(url, core::tr("“xdg-open” could not be started: %@.", platform::errnoText(start.error)));
        return false;
    }
    return true;
}

bool XdgDesktopServices::fileManagerReachable(const QDBusConnection& bus) const {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString service = QString::fromLatin1(kFileManagerService);
    const auto registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value()) return true;
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

bool XdgDesktopServices::reveal(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    const QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
    if (fileManagerReachable(bus)) {
        QStringList uris;
        for (const auto& path : paths) uris.push_back(QString::fromStdString(fileURI(path)));
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService),
                                                           QString::fromLatin1(kFileManagerPath),
                                                           QString::fromLatin1(kFileManagerService),
                                                           QStringLiteral("ShowItems"));
        call << uris << QString();
        // The answer is not awaited: a file manager that starts slowly must not hold the table.
        if (bus.send(call)) return true;
    }
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        std::string folder = parentFolder(path);
        if (std::ranges::find(folders, folder) != folders.end()) continue;
        // A failure has been told; the next folder would fail the same way.
        if (!openUrl(fileURI(folder))) return false;
        folders.push_back(std::move(folder));
    }
    return true;
}

}  // namespace quorvanta::app
