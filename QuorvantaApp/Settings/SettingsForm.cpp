/*
 * Lays out settings sections: a title above a painted Group whose vertical layout holds the rows.
 * Every row is parented to the group and added to that same layout, so rows appear in the order of
 * the addRow calls.
 */
#include "QuorvantaApp/Settings/SettingsForm.h"

#include "QuorvantaApp/Theme/Theme.h"
#include "QuorvantaApp/Widgets/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvanta::app {

namespace {

// The rounded group behind a section's rows, with a faint outline that keeps it apart from the
// base in both appearances.
class Group final : public QWidget {
public:
    explicit Group(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = palette().color(QPalette::WindowText);
        // An outline at 12% of the text colour, so it stays visible on light and dark palettes
        // alike.
        outline.setAlphaF(0.12);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Theme::bar.in(palette()));
        // Inset by half a pixel so the 1-pixel pen lands on whole pixels and is not cut off at the
        // widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SettingsSection::kGroupRadius,
                                SettingsSection::kGroupRadius);
    }
};

}  // namespace

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), group_(new Group(this)), rows_(new QVBoxLayout(group_)) {
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::system(kTitleSize, QFont::DemiBold));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title_);
    column->addWidget(group_);
    rows_->setContentsMargins(kGroupPadding, kGroupPadding, kGroupPadding, kGroupPadding);
    rows_->setSpacing(kRowSpacing);
}

QLabel* SettingsSection::addRow(const QString& label, QWidget* content) {
    auto* row = new QWidget(group_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Fonts::system(kLabelSize));
    line->addWidget(name, 0, Qt::AlignVCenter);
    // The stretch pushes the content to the right edge, whatever the label's width.
    line->addStretch(1);
    // Reparented into the row, so it goes with the row when the row is deleted.
    content->setParent(row);
    line->addWidget(content, 0, Qt::AlignVCenter);
    rows_->addWidget(row);
    return name;
}

void SettingsSection::addRow(QWidget* across) {
    across->setParent(group_);
    rows_->addWidget(across);
}

}  // namespace quorvanta::app
