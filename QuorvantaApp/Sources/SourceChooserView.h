// The content of the first-run window in which the user decides what is indexed before anything
// is scanned: the question, what the application indexes at first, the sources editor (without
// scan status), the include-only field folded away under "Index only certain file types
// (advanced)", and "Later" and "Index".
//
// The view owns its draft, made from the preferences and the drives when the view is made.
// "Later" calls `done` and writes nothing (on a first run the sources stay unconfigured). "Index",
// the default button (Return), is enabled while some drive in the draft is enabled with the whole
// drive or at least one folder (canIndex); it commits the draft to the model, which saves and
// applies it, then calls `done`. It is a QDialog only for the default button: it lives inside its
// window like any content, and Escape leaves it open.
//
// Threads: main thread. The preferences, the presenter and the commit target must outlive the
// view; `done` may close the window that holds it.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/drives/Candidates.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QToolButton;

namespace quorvanta::app {

class DialogPresenter;
class IncludeOnlyField;
class Prefs;
class SourceCommitTarget;
class SourceDraft;
class SourcesEditor;

class SourceChooserView final : public QDialog {
public:
    static constexpr int kWidth = 560;
    static constexpr int kPadding = 24;
    static constexpr int kSpacing = 14;
    static constexpr qreal kTitleSize = 17;
    static constexpr qreal kCalloutSize = 12;

    struct Setup {
        Prefs& prefs;
        // The drives that can be indexed, the system disk first.
        std::vector<Candidate> candidates;
        // Saves and applies the committed sources (the application model).
        std::shared_ptr<SourceCommitTarget> model;
        DialogPresenter& dialogs;
        // Closes the window.
        std::function<void()> done;
    };

    explicit SourceChooserView(Setup setup, QWidget* parent = nullptr);
    ~SourceChooserView() override;

    SourceDraft& draft() const { return *draft_; }
    SourcesEditor* editor() const { return editor_; }
    QToolButton* fileTypesToggle() const { return toggle_; }
    // Folded away until the toggle opens it.
    IncludeOnlyField* includeOnlyField() const { return includeOnly_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* indexButton() const { return index_; }

    void reject() override;

private:
    void refresh();
    void index();

    const std::unique_ptr<SourceDraft> draft_;
    const std::shared_ptr<SourceCommitTarget> model_;
    const std::function<void()> done_;
    SourcesEditor* editor_;
    QToolButton* toggle_;
    IncludeOnlyField* includeOnly_;
    QPushButton* later_;
    QPushButton* index_;
    CoalescedRefresh refresh_;
};

}  // namespace quorvanta::app
