// HotKeyRecorder: the push button of the settings window with which the user picks the global hot
// key. It shows the current combination (its title, "Ctrl+Shift+Space"); when it takes the keyboard
// focus, by a click or by Tab, it records, showing "Press keys …", and the next key press with its
// modifiers becomes a combination that it reports to its host. It checks, stores and registers
// nothing: the host refuses, saves and registers, and hands the accepted combination back with
// setCombo.
//
// Two states. Idle → recording when the button takes the focus: `began` runs. Recording → idle
// when it loses the focus (a click elsewhere, the window closing, or the ends below): `ended`
// runs and the title is the combination's again. While recording:
//   - Escape, with or without modifiers, ends recording without a result;
//   - a key press that makes a combination (HotKeyCombo::fromKeyPress) ends recording, then
//     `picked` runs with it, so `ended` always comes before `picked`;
//   - a key press that makes none (a lone modifier, a key without a name) is swallowed and
//     recording goes on.
// Recording takes every key from the window: the shortcut override is accepted, so the menus'
// Ctrl+Q and Ctrl+W arrive here as keys, and Tab and Backtab are taken before Qt moves the focus,
// so Tab can be recorded. Combinations without Ctrl, Alt or Super and reserved ones are reported
// like any other; refusing them is the host's task.
//
// Threads: main thread.
#pragma once

#include "QuorvantaApp/HotKeyRecorder/HotKeyCombo.h"

#include <QPushButton>

#include <functional>

namespace quorvanta::app {

class HotKeyRecorder final : public QPushButton {
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 24;

    struct Callbacks {
        std::function<void()> began;
        std::function<void()> ended;
        std::function<void(const HotKeyCombo&)> picked;
    };

    explicit HotKeyRecorder(Callbacks callbacks = {}, QWidget* parent = nullptr);

    // The combination to show while idle (the default until the host sets one).
    void setCombo(const HotKeyCombo& combo);
    const HotKeyCombo& combo() const { return combo_; }
    bool recording() const { return recording_; }

    // kWidth × kHeight, wider when the title needs it ("Strg+Umschalt+Leertaste").
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTitle();
    // Recording ends by giving up the focus, which runs `ended` (focusOutEvent).
    void stopRecording();

    Callbacks callbacks_;
    HotKeyCombo combo_ = HotKeyCombo::defaultCombo();
    bool recording_ = false;
};

}  // namespace quorvanta::app
