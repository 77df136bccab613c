// SettingsToggle: the check box of the settings form, whose title wraps onto further lines when the
// form is narrower than the title is long, so a long title in another language never makes the
// form wider than its window. It is an ordinary QCheckBox in everything else (text, clicked,
// checked state, keyboard); a click anywhere on it, title included, toggles it.
//
// Threads: main thread.
#pragma once

#include <QCheckBox>

namespace quorvanta::app {

class SettingsToggle final : public QCheckBox {
public:
    // The narrowest the title gets before a line has to break inside a word.
    static constexpr int kMinimumTitleWidth = 160;

    explicit SettingsToggle(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // The box of the first line: as high as the indicator or a line of text, whichever is taller.
    QRect firstLine(int width) const;
    // Where the title starts, from the left edge.
    int titleLeft() const;
    // The title's rectangle in a widget `width` wide (its height is what the wrapped text needs).
    QRect titleRect(int width) const;
};

}  // namespace quorvanta::app
