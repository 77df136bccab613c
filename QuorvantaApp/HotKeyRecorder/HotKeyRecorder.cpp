/*
 * Recording follows the focus: only focusInEvent and focusOutEvent change recording_, each guarded
 * so a repeated event does nothing, and each runs its host callback before showTitle relabels the
 * button. While recording, event() diverts the shortcut override and Tab before Qt handles them,
 * and keyPressEvent either swallows the press or ends recording through stopRecording.
 */
#include "QuorvantaApp/HotKeyRecorder/HotKeyRecorder.h"

#include "QuorvantaCore/lang/Tr.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace quorvanta::app {

HotKeyRecorder::HotKeyRecorder(Callbacks callbacks, QWidget* parent)
    : QPushButton(parent), callbacks_(std::move(callbacks)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button's action: take the focus, which starts recording. A click has given it already
    // unless the focus was not moved on the press.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (!recording_) setFocus(Qt::MouseFocusReason);
    });
    showTitle();
}

// The height stays kHeight; the width grows past kWidth only when the button's text needs more.
QSize HotKeyRecorder::sizeHint() const { return {std::max(kWidth, QPushButton::sizeHint().width()), kHeight}; }

void HotKeyRecorder::setCombo(const HotKeyCombo& combo) {
    combo_ = combo;
    showTitle();
}

void HotKeyRecorder::showTitle() {
    setText(QString::fromStdString(recording_ ? core::tr("Press keys …") : combo_.shownTitle()));
}

void HotKeyRecorder::stopRecording() {
    clearFocus();
    // clearFocus only moves the focus in the active window; without one there is no focus-out.
    if (recording_) {
        // A synthetic focus-out runs the same path as a real one, so ended runs exactly once
        // either way.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        focusOutEvent(&out);
    }
}

bool HotKeyRecorder::event(QEvent* event) {
    if (recording_) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a menu shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // QWidget::event would use Tab for focus navigation, losing the focus and ending
            // recording without a result.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
    }
    return QPushButton::event(event);
}

void HotKeyRecorder::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    if (recording_) return;
    recording_ = true;
    if (callbacks_.began) callbacks_.began();
    showTitle();
}

void HotKeyRecorder::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    if (!recording_) return;
    recording_ = false;
    if (callbacks_.ended) callbacks_.ended();
    showTitle();
}

void HotKeyRecorder::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Accepted even when swallowed, so the press never reaches a parent widget.
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    const auto combo = HotKeyCombo::fromKeyPress(event->key(), event->modifiers());
    if (!combo) return;
    stopRecording();
    if (callbacks_.picked) callbacks_.picked(*combo);
}

}  // namespace quorvanta::app
