/*
 * Runs the desktop application on Qt through the DesktopRunner's functions. prepare() must come
 * first: it refuses to start without a display, makes the QApplication unless one exists,
 * configures it and creates the main queue that run() dereferences. run() builds the AppDelegate
 * on its own stack, launches it, runs Qt's event loop until it ends and then quits the delegate.
 * reopen reaches the delegate only while run() is inside; claimed stores the SingleInstance that a
 * relaunch stops listening on.
 */
#include "QuorvantaApp/shell/QtDesktop.h"

#include "QuorvantaApp/shell/AppDelegate.h"
#include "QuorvantaApp/shell/QtApplication.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <utility>

namespace quorvanta::app {

QtDesktop::QtDesktop(Setup setup) : setup_(std::move(setup)) {}

QtDesktop::~QtDesktop() = default;

DesktopRunner QtDesktop::runner() {
    DesktopRunner runner;
    // Each function captures `this`, so the QtDesktop must outlive the runner.
    runner.prepare = [this] { return prepare(); };
    runner.run = [this](const std::shared_ptr<AppModel>& model) { return run(model); };
    runner.reopen = [this] {
        if (delegate_) delegate_->reopen();
    };
    runner.claimed = [this](SingleInstance& instance) { instance_ = &instance; };
    return runner;
}

DesktopStart QtDesktop::prepare() {
    if (const auto problem = missingDisplay(DisplayEnvironment::ofProcess())) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        // No queue and exit status 1.
        return {nullptr, 1};
    }
    // An existing application instance is reused rather than replaced.
    if (!QCoreApplication::instance()) application_ = std::make_unique<QApplication>(setup_.argc, setup_.argv);
    configureApplication();
    queue_ = std::make_unique<QtMainQueue>();
    return {queue_.get(), 0};
}

int QtDesktop::run(const std::shared_ptr<AppModel>& model) {
    Relaunch relaunch;
    relaunch.arguments = setup_.arguments;
    relaunch.stopListening = [this] {
        if (instance_) instance_->stopListening();
    };
    // The quit's end removes the activation socket, while the data folder's lock is still held.
    ProcessEnd end = setup_.end;
    end.letGo = relaunch.stopListening;
    AppDelegate delegate({model, setup_.host ? *setup_.host : LocalAPIHost::shared(),
                          setup_.prefs ? *setup_.prefs : Prefs::shared(), *queue_, std::move(end), setup_.rootsForced,
                          setup_.shell ? setup_.shell : AppDelegate::Shell::application(*queue_), nullptr,
                          std::move(relaunch), setup_.arguments});
    delegate_ = &delegate;
    if (setup_.terminationSignals)
        setup_.terminationSignals->start(*queue_, [guard = QPointer<AppDelegate>(&delegate)] {
            if (guard) guard->quit();
        });
    delegate.launch();
    QApplication::exec();
    delegate.quit();
    // Cleared before the delegate goes out of scope, so a later reopen does nothing.
    delegate_ = nullptr;
    return 0;
}

}  // namespace quorvanta::app
