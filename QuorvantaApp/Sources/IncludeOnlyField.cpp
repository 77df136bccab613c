/*
 * Edits the draft's include-only text, with one feedback line below the field. Each user edit
 * writes the text into the draft. The draft's change signal drives refresh through refresh_.
 * refresh puts the draft's text back into the field when it differs, computes the feedback, and
 * shows either the red or the secondary line, never both.
 */
#include "QuorvantaApp/Sources/IncludeOnlyField.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvanta::app {

IncludeOnlyField::IncludeOnlyField(SourceDraft& draft, QWidget* parent)
    : QWidget(parent),
      draft_(draft),
      field_(new QLineEdit(this)),
      note_(new ToneLabel(TextTone::secondary, {}, this)),
      error_(new ToneLabel(TextTone::red, {}, this)),
      refresh_(this, [this] { refresh(); }) {
    field_->setPlaceholderText(QString::fromStdString(core::tr("empty = all files, e.g. *.mp3;*.flac;*.wav")));
    // The field starts from the draft's current text; the first refresh also fills the feedback.
    field_->setText(QString::fromStdString(*draft_.includeOnly));
    // `textEdited` fires only on user edits, so refresh's setText does not write back into the
    // draft.
    QObject::connect(field_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { draft_.includeOnly.set(text.toStdString()); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTopPadding, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(field_);
    // Both lines get the same caption font and wrapping, since refresh switches between them.
    for (ToneLabel* line : {note_, error_}) {
        line->setFont(Fonts::system(kCaptionSize));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    refresh_.follow(draft_.objectWillChange);
    refresh();
}

IncludeOnlyField::~IncludeOnlyField() = default;

void IncludeOnlyField::refresh() {
    const std::string& text = *draft_.includeOnly;
    // A commit normalises the draft's text: the field shows what was saved.
    if (field_->text().toStdString() != text) field_->setText(QString::fromStdString(text));
    const PatternFeedback feedback = includeOnlyFeedback(text);
    // Stored so that feedback() and showsError() match the line shown here.
    isError_ = feedback.isError;
    ToneLabel* shown = isError_ ? error_ : note_;
    ToneLabel* other = isError_ ? note_ : error_;
    shown->setText(QString::fromStdString(feedback.text));
    shown->show();
    other->hide();
}

}  // namespace quorvanta::app
