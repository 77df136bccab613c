/*
 * Builds the first-run chooser: a fixed-width column with the title, the explanation, a
 * SourcesEditor without an application model, a foldable include-only field and the Later and
 * Index buttons. The view owns a SourceDraft that both the editor and the include-only field edit.
 * A coalesced refresh follows the draft's changes and re-enables Index through canIndex. index()
 * checks again before committing, then calls done.
 */
#include "QuorvantaApp/Sources/SourceChooserView.h"

#include "QuorvantaApp/Sources/IncludeOnlyField.h"
#include "QuorvantaApp/Sources/SourcesEditor.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/sources/SourceCommitTarget.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace quorvanta::app {

// draft_ is declared before editor_ and includeOnly_, so *draft_ already exists when they are
// built from it; reordering the members would hand them a dangling reference.
SourceChooserView::SourceChooserView(Setup setup, QWidget* parent)
    : QDialog(parent),
      draft_(std::make_unique<SourceDraft>(setup.prefs, std::move(setup.candidates))),
      model_(std::move(setup.model)),
      done_(std::move(setup.done)),
      editor_(new SourcesEditor(*draft_, nullptr, setup.dialogs, this)),
      toggle_(new QToolButton(this)),
      includeOnly_(new IncludeOnlyField(*draft_, this)),
      later_(new QPushButton(QString::fromStdString(core::tr("Later")), this)),
      index_(new QPushButton(QString::fromStdString(core::tr("Index")), this)),
      refresh_(this, [this] { refresh(); }) {
    // Content of a window, not a window of its own.
    setWindowFlags(Qt::Widget);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    auto* title = new QLabel(QString::fromStdString(core::tr("What should %@ search?", core::AppInfo::name())), this);
    // The title carries the application name, and plain text keeps it from being read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Fonts::system(kTitleSize, QFont::Bold));
    column->addWidget(title);

    auto* explanation = new ToneLabel(
        TextTone::secondary,
        QString::fromStdString(core::tr(
            "%@ only indexes what you choose here. On the system disk that is at first your personal folders "
            "(Desktop, Documents, Downloads, Videos, Music, Pictures). You can change drives and folders at any "
            "time in the settings.",
            core::AppInfo::name())),
        this);
    explanation->setFont(Fonts::system(kCalloutSize));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    column->addWidget(editor_);

    toggle_->setText(QString::fromStdString(core::tr("Index only certain file types (advanced)")));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setAutoRaise(true);
    QObject::connect(toggle_, &QToolButton::clicked, this, [this] {
        // The field's current hidden state decides the new one: hidden means it opens with a down
        // arrow, shown means it folds back with a right arrow.
        const bool open = includeOnly_->isHidden();
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        includeOnly_->setVisible(open);
    });
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    // Starts folded, matching the right arrow set above.
    includeOnly_->hide();
    column->addWidget(includeOnly_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(later_);
    buttons->addStretch(1);
    buttons->addWidget(index_);
    column->addLayout(buttons);
    // With auto-default off on both buttons, focus cannot move the default away, so Return always
    // goes to Index.
    later_->setAutoDefault(false);
    index_->setAutoDefault(false);
    index_->setDefault(true);
    // Later only calls done; the draft is dropped with the view and nothing is committed.
    QObject::connect(later_, &QPushButton::clicked, this, [this] {
        if (done_) done_();
    });
    QObject::connect(index_, &QPushButton::clicked, this, [this] { index(); });

    refresh_.follow(draft_->objectWillChange);
    // Sets Index's enabled state now; the followed signal only fires on later changes.
    refresh();
}

SourceChooserView::~SourceChooserView() = default;

// Left empty so Escape, which a QDialog routes to reject, neither hides nor closes the view.
void SourceChooserView::reject() {}

void SourceChooserView::refresh() { index_->setEnabled(canIndex(*draft_)); }

void SourceChooserView::index() {
    // The button follows the draft one turn of the event loop late.
    if (!canIndex(*draft_)) return;
    // done_ runs last because it may close the window and destroy this view; nothing may touch
    // members after it.
    draft_->commit(*model_);
    if (done_) done_();
}

}  // namespace quorvanta::app
