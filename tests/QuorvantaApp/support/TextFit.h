// Which texts of a window the user cannot read whole: a label, button, check box, list or line
// that shows its text cut off, ended in an ellipsis or wider than the widget that shows it. The
// check compares the text's width in the widget's own font with the room the widget gives it, so
// it sees what a picture would show without comparing pictures. Widgets hidden from the root, and
// texts that are cut on purpose (paths cut in the middle, typed field contents), are not looked at.
// Include it after ViewWorld.h (the model's signals before any Qt header).
#pragma once

#include "QuorvantaApp/SearchView/PlainButton.h"
#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Widgets/CapsuleButton.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quorvanta::app::test {

// The text as drawn: without the mnemonic's "&" ("&&" stands for one "&").
inline QString drawnText(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The room `text` takes in `font`, to the next whole pixel: text drawn into fewer pixels than its
// fractional width is ended in an ellipsis or cut.
inline int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The widest line of `text` in `font`.
inline int widestLine(const QFont& font, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, textWidth(font, line));
    return widest;
}

// The widest line of `text` wrapped as a word-wrapping label wraps it into `width`: wider than
// `width` only where a word (by the line-breaking rules of its script) does not fit a line.
inline int widestWrappedLine(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(widest));
}

// What is wrong with the text of `widget`, or nothing: the text, the room it needs and the room it has.
inline std::string textProblem(const QWidget& widget) {
    const auto problem = [&](const QString& text, int needs, int has) {
        return "“" + text.toStdString() + "” needs " + std::to_string(needs) + " px, has " + std::to_string(has);
    };
    const QFontMetrics metrics = widget.fontMetrics();
    if (const auto* text = dynamic_cast<const ToneText*>(&widget)) {
        if (!text->isFullyShown()) return problem(text->text(), text->textWidth(), text->width());
    } else if (const auto* paragraph = dynamic_cast<const ToneParagraph*>(&widget)) {
        if (paragraph->height() < paragraph->heightForWidth(paragraph->width()))
            return problem(paragraph->text(), paragraph->heightForWidth(paragraph->width()), paragraph->height()) +
                   " (height)";
    } else if (const auto* label = dynamic_cast<const QLabel*>(&widget)) {
        const QString text = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
                                 ? label->text()
                                 : QString();
        if (text.isEmpty()) return {};
        const int room = label->contentsRect().width() - 2 * std::max(label->margin(), 0);
        if (label->wordWrap()) {
            if (const int widest = widestWrappedLine(label->font(), text, room); widest > room)
                return problem(text, widest, room) + " (a word)";
            if (label->height() < label->heightForWidth(label->width()))
                return problem(text, label->heightForWidth(label->width()), label->height()) + " (height)";
        } else if (widestLine(label->font(), text) > room) {
            return problem(text, widestLine(label->font(), text), room);
        }
    } else if (const auto* toggle = dynamic_cast<const SettingsToggle*>(&widget)) {
        if (toggle->height() < toggle->heightForWidth(toggle->width()))
            return problem(toggle->text(), toggle->heightForWidth(toggle->width()), toggle->height()) + " (height)";
    } else if (const auto* plain = dynamic_cast<const PlainButton*>(&widget)) {
        if (plain->text().isEmpty()) return {};
        // Its padding, its glyph (a square as high as a line) and spacing, then the text.
        const int glyph = plain->glyph().empty() ? 0 : metrics.height() + PlainButton::kGlyphSpacing;
        const int needs = 2 * PlainButton::kPadding + glyph + textWidth(plain->font(), plain->text());
        if (plain->width() < needs) return problem(plain->text(), needs, plain->width());
    } else if (dynamic_cast<const CapsuleButton*>(&widget) || dynamic_cast<const QCheckBox*>(&widget) ||
               dynamic_cast<const QRadioButton*>(&widget) || dynamic_cast<const QToolButton*>(&widget)) {
        // Their size hint is what the text (with glyph and indicator) takes; they have no minimum.
        const auto& button = static_cast<const QAbstractButton&>(widget);
        if (!button.text().isEmpty() && button.width() < button.sizeHint().width())
            return problem(button.text(), button.sizeHint().width(), button.width());
    } else if (const auto* button = dynamic_cast<const QPushButton*>(&widget)) {
        if (button->text().isEmpty()) return {};
        // As the style lays a push button out: the text and icon, its margin and frame (its usual
        // least width of 80 is left out: a short title fits a narrower button).
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int needs = textWidth(button->font(), drawnText(button->text())) + icon +
                          button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                          2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (button->width() < needs) return problem(button->text(), needs, button->width());
    } else if (const auto* combo = dynamic_cast<const QComboBox*>(&widget)) {
        if (combo->currentText().isEmpty() || combo->isEditable()) return {};
        // The field the style draws the current text in, less its icon.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        if (!option.currentIcon.isNull()) field.setLeft(field.left() + option.iconSize.width() + 4);
        const int needs = textWidth(combo->font(), combo->currentText());
        if (field.width() < needs) return problem(combo->currentText(), needs, field.width());
    }
    return {};
}

// Every text of `root` that is not shown whole, as "<class>: <problem>".
inline std::vector<std::string> cutTexts(const QWidget& root) {
    std::vector<std::string> found;
    std::vector<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets.push_back(child);
    for (const QWidget* widget : widgets) {
        if (widget != &root && !widget->isVisibleTo(&root)) continue;
        if (std::string problem = textProblem(*widget); !problem.empty())
            found.push_back(std::string(widget->metaObject()->className()) + ": " + problem);
    }
    return found;
}

}  // namespace quorvanta::app::test
