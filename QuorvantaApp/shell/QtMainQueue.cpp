#include "QuorvantaApp/shell/QtMainQueue.h"

#include "platform/dispatch/TaskInbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>

namespace quorvanta::app {
namespace {

QEvent::Type runOneEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Lives on the main thread; each of its events runs the oldest waiting task.
//
// An event is made by the posting thread under `posting`, and Qt hands it over under a lock of its
// own that the race detector cannot see (Qt is not built with it). The runner reads the event's
// type under `posting` too, so that the handover is ordered where the detector looks.
class Runner final : public QObject {
public:
    Runner(platform::TaskInbox& inbox, std::mutex& posting) : inbox_(inbox), posting_(posting) {}

    bool event(QEvent* event) override {
        bool ours = false;
        {
            std::lock_guard lock(posting_);
            ours = event->type() == runOneEvent();
        }
        if (!ours) return QObject::event(event);
        if (auto task = inbox_.tryPop()) (*task)();
        return true;
    }

private:
    platform::TaskInbox& inbox_;
    std::mutex& posting_;
};

}  // namespace

// The tasks in posting order, and the Qt object whose events run them. Timers hold it weakly.
struct QtMainQueue::Line {
    platform::TaskInbox inbox;
    std::mutex mutex;           // guards runner against the queue's destruction; events are made under it
    QObject* runner = nullptr;  // owned by the queue; null once it is gone

    void post(platform::Task task) {
        if (!inbox.push(std::move(task))) return;
        // One event per task: a task runs between other Qt events, never in a burst that starves
        // painting and input.
        std::lock_guard lock(mutex);
        if (runner) QCoreApplication::postEvent(runner, new QEvent(runOneEvent()));
    }
};

QtMainQueue::QtMainQueue(platform::Clock& clock)
    : MainQueue(clock), mainThread_(std::this_thread::get_id()), line_(std::make_shared<Line>()) {
    line_->runner = new Runner(line_->inbox, line_->mutex);
    // The runner as the connection's context: the connection ends with the queue.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, line_->runner,
                     [this] { beginShutdown(); });
}

QtMainQueue::~QtMainQueue() {
    line_->inbox.close();
    QObject* runner = nullptr;
    {
        std::lock_guard lock(line_->mutex);
        std::swap(runner, line_->runner);
    }
    delete runner;  // drops its pending events
}

void QtMainQueue::post(platform::Task task) { line_->post(std::move(task)); }

void QtMainQueue::postAfter(platform::Clock::Duration delay, platform::Task task) {
    clock().scheduleAfter(delay, [line = std::weak_ptr<Line>(line_), task = std::move(task)]() mutable {
        if (const auto alive = line.lock()) alive->post(std::move(task));
    });
}

}  // namespace quorvanta::app
