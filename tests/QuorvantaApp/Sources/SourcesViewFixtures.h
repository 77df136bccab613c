// What the sources editor's and the chooser's tests share: the drives of the draft's tests (the
// system disk at "/", a USB drive under /media/me, a network share), preferences over a store in
// memory, a host window, and a commit target that records what was stored when the sources were
// applied, in the order of everything the chooser called. The tests that use them are written in
// quorvanta::app::test too, so they name the helpers without a list of using-declarations each.
#pragma once

#include "QuorvantaApp/Sources/SourcesEditor.h"
#include "QuorvantaApp/model/prefs/Prefs.h"
#include "QuorvantaApp/model/sources/SourceCommitTarget.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "tests/QuorvantaApp/model/sources/SourceFixtures.h"
#include "tests/support/qt/PostedEvents.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvanta::app::test {

inline const std::vector<Candidate> kDrives{kSystem, kBackup, kNas};

// The views redraw one turn of the event loop after a change; their layouts settle on the next.
inline void settleViews() {
    quorvanta::test::runPostedEvents();
    quorvanta::test::runPostedEvents();
}

// A shown window around `view`.
class ShownIn {
public:
    explicit ShownIn(QWidget* view, int width = 560) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        window.resize(width, window.sizeHint().height());
        window.show();
        settleViews();
    }
    QWidget window;
};

// Whether `part` would be seen when `view` is.
inline bool shows(const QWidget* part, const QWidget* view) { return part && part->isVisibleTo(view); }

// The application model as the chooser's commit sees it; `log` is shared with the test's `done`.
class RecordingTarget final : public SourceCommitTarget {
public:
    struct Call {
        std::optional<std::string> sources;
        std::optional<std::string> includeOnly;
        bool configuredBefore = false;
    };

    RecordingTarget(const platform::Settings& settings, std::vector<std::string>& log) : settings_(settings), log_(log) {}
    void applySources() override {
        calls.push_back({settings_.data(Prefs::sourcesKey), settings_.text(Prefs::includeOnlyKey),
                         settings_.boolean(Prefs::configuredKey).value_or(false)});
        log_.push_back("applySources");
    }

    std::vector<Call> calls;

private:
    const platform::Settings& settings_;
    std::vector<std::string>& log_;
};

// The editor's row of `drive`; none (and a test failure) when it has none.
inline SourcesEditor::Row* rowOf(const SourcesEditor& editor, const Candidate& drive) {
    for (auto* row : editor.rows())
        if (row->candidate().key == drive.key) return row;
    ADD_FAILURE() << "no row for " << drive.name;
    return nullptr;
}

}  // namespace quorvanta::app::test
