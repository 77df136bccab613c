// Two small pieces of the editors' lists: a borderless button that is only its glyph, and one line
// of text that is cut in the middle when the width does not hold it (a path keeps its start and its
// last folder).
//
// Threads: main thread.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <string>

namespace quorvanta::app {

// A glyph of the set (Glyph.h) in the secondary tone, in the plain text colour while the pointer is
// over it, as high as a line of its font.
class GlyphButton final : public QAbstractButton {
public:
    GlyphButton(std::string name, QWidget* parent = nullptr);

    const std::string& name() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
};

// One line in the plain text colour, cut in the middle with an ellipsis when it is too narrow.
class MiddleText final : public QWidget {
public:
    MiddleText(QString text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace quorvanta::app
