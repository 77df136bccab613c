// The grouped form the settings window is built from: a section is its title over a rounded group
// of rows; a row is a label at the left with its controls at the right, or one widget across the
// whole row. The group is drawn in the theme's bar colour over the window's base, so it follows a
// switch of appearance.
//
// Threads: main thread.
#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvanta::app {

class SettingsSection final : public QWidget {
public:
    static constexpr qreal kTitleSize = 13;
    static constexpr qreal kLabelSize = 13;
    static constexpr qreal kCaptionSize = 11;
    static constexpr int kGroupPadding = 12;
    static constexpr int kRowSpacing = 10;
    static constexpr qreal kGroupRadius = 8;

    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }

    // A row with `label` at the left and `content` (a control, or a widget holding several) at the
    // right, vertically centred; the label is returned.
    QLabel* addRow(const QString& label, QWidget* content);
    // A row of one widget across the group.
    void addRow(QWidget* across);

private:
    QLabel* title_;
    QWidget* group_;
    QVBoxLayout* rows_;
};

}  // namespace quorvanta::app
