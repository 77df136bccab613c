// The editor of the include-only file types: a text field over the draft's include-only text and
// one line under it that tells, as the user types, which entries were not understood (red), how
// many file types will be indexed, or that all files are. The field never writes the preferences:
// the text is normalised and saved when its draft is committed.
//
// Threads: main thread. The draft must outlive the field.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"

#include <QWidget>

class QLineEdit;

namespace quorvanta::app {

class SourceDraft;
class ToneLabel;

class IncludeOnlyField final : public QWidget {
public:
    static constexpr int kSpacing = 4;
    static constexpr int kTopPadding = 4;
    static constexpr qreal kCaptionSize = 10;

    explicit IncludeOnlyField(SourceDraft& draft, QWidget* parent = nullptr);
    ~IncludeOnlyField() override;

    QLineEdit* field() const { return field_; }
    // The feedback line: the secondary one, or the red one for entries not understood; one shows.
    ToneLabel* feedback() const { return isError_ ? error_ : note_; }
    bool showsError() const { return isError_; }

private:
    void refresh();

    SourceDraft& draft_;
    QLineEdit* field_;
    ToneLabel* note_;
    ToneLabel* error_;
    bool isError_ = false;
    CoalescedRefresh refresh_;
};

}  // namespace quorvanta::app
