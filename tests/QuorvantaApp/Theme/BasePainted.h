// A widget that paints itself with Theme::base at paint time, as the windows do: what it shows
// after a change of appearance is what the windows would show.
#pragma once

#include "QuorvantaApp/Theme/Theme.h"

#include <QPainter>
#include <QWidget>

namespace quorvanta::app::test {

class BasePainted final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::base.in(palette())); }
};

}  // namespace quorvanta::app::test
