// The drawings of the symbol set. Each is a function that draws on a 24 × 24 grid with rounded
// strokes (kLine wide unless it says otherwise) and fills, all in one opaque colour, onto a
// transparent layer; `cut` clears to transparent (a mark knocked out of a filled circle, the gap
// around a badge). The layer is then painted with the tint, its alpha applied once, so that
// overlapping strokes of a half-transparent tint do not darken where they meet.
#include "QuorvantaApp/Widgets/Glyph.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

namespace quorvanta::app {
namespace {

// The side of the square every drawing is laid out on; layerOf scales by pixels / kGrid, so on a
// 48-pixel layer one grid unit is 2 pixels.
constexpr qreal kGrid = 24;
// Default stroke width in grid units; on a 48-pixel layer it is 3.6 pixels wide.
constexpr qreal kLine = 1.8;

// Gives each drawing only black strokes and fills with round caps and joins, plus two ways to
// erase. Colour is applied afterwards by layerOf. It holds a reference, so it must not outlive the
// painter.
class Canvas {
public:
    explicit Canvas(QPainter& painter) : painter_(painter) {}

    void stroke(const QPainterPath& path, qreal width = kLine) { painter_.strokePath(path, pen(width)); }
    void fill(const QPainterPath& path) { painter_.fillPath(path, Qt::black); }
    // Clears whatever lies under a stroke of `width`, then restores the previous composition mode;
    // without the restore every later stroke and fill would erase too.
    void cut(const QPainterPath& path, qreal width) {
        const auto mode = painter_.compositionMode();
        painter_.setCompositionMode(QPainter::CompositionMode_Clear);
        painter_.strokePath(path, pen(width));
        painter_.setCompositionMode(mode);
    }
    // The filled counterpart of cut, used for dots and for the gap ring around a badge.
    void cutFill(const QPainterPath& path) {
        const auto mode = painter_.compositionMode();
        painter_.setCompositionMode(QPainter::CompositionMode_Clear);
        painter_.fillPath(path, Qt::black);
        painter_.setCompositionMode(mode);
    }

private:
    // Round caps reach half the width past each end point, so a line from 6 to 18 at width 2
    // covers 5 to 19.
    static QPen pen(qreal width) { return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
    QPainter& painter_;
};

// The first point moves and each later one draws a line to it; one point gives a path holding only
// a move.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    for (const auto& point : points) {
        if (path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2) { return polyline({{x1, y1}, {x2, y2}}); }

// Closing the subpath makes the start a rounded join like the other corners instead of two caps.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    auto path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedRect(qreal x, qreal y, qreal width, qreal height, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

// The point of a circle at `degrees`, counted counter-clockwise from three o'clock.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
    const qreal radians = degrees * std::numbers::pi / 180;
    // The y term is subtracted because the grid's y grows downward: centre (12, 12.8), radius 9.6
    // at 90 degrees gives (12, 3.2), the top.
    return {centre.x() + radius * std::cos(radians), centre.y() - radius * std::sin(radians)};
}

// A question mark `height` tall around `centre`: its hook, to be stroked, and its dot.
struct QuestionMark {
    QPainterPath hook;
    QPointF dot;
};

QuestionMark questionMark(QPointF centre, qreal height) {
    // Offsets are fractions of `height`. With height 7 about (12, 13.6) the hook's top is at y
    // 10.1 and the dot at 16.54.
    const auto at = [&](qreal x, qreal y) { return QPointF(centre.x() + x * height, centre.y() + y * height); };
    QuestionMark mark;
    mark.hook.moveTo(at(-0.25, -0.24));
    mark.hook.cubicTo(at(-0.25, -0.42), at(-0.13, -0.5), at(0.0, -0.5));
    mark.hook.cubicTo(at(0.15, -0.5), at(0.26, -0.4), at(0.26, -0.26));
    mark.hook.cubicTo(at(0.26, -0.07), at(0.0, -0.04), at(0.0, 0.17));
    mark.dot = at(0.0, 0.42);
    return mark;
}

// Drives

void externalDriveBody(Canvas& c) {
    // The body spans x 2.5 to 21.5 and y 6.5 to 17.5; kBadge sits on its bottom edge near the
    // right end.
    c.stroke(roundedRect(2.5, 6.5, 19, 11, 3));
    c.stroke(line(6, 13.5, 11, 13.5), 1.6);
    c.fill(circle({17, 13.5}, 1.1));
}

void internalDrive(Canvas& c) {
    c.stroke(roundedRect(2, 7.5, 20, 9, 1.5));
    c.stroke(line(2, 12, 22, 12), 1.5);
    c.stroke(line(5, 14.3, 9, 14.3), 1.4);
    c.fill(circle({18.5, 14.3}, 0.95));
}

constexpr QPointF kBadge{18.5, 17.5};

// The drive with a filled badge over its lower right corner, `mark` knocked out of the badge.
template <class Mark>
void badgedDrive(Canvas& c, Mark mark) {
    // Order matters: the ring of radius 6.6 is cleared after the body, so a 1.4-unit gap separates
    // badge from body strokes. The disc of 5.2 is filled next, and the mark is cut last; a mark
    // cut earlier would be covered by the disc.
    externalDriveBody(c);
    c.cutFill(circle(kBadge, 6.6));
    c.fill(circle(kBadge, 5.2));
    mark(c);
}

void externalDrive(Canvas& c) { externalDriveBody(c); }

void externalDriveCheckmark(Canvas& c) {
    badgedDrive(c, [](Canvas& c) {
        c.cut(polyline({{kBadge.x() - 2.4, kBadge.y() + 0.1},
                        {kBadge.x() - 0.7, kBadge.y() + 1.9},
                        {kBadge.x() + 2.5, kBadge.y() - 1.9}}),
              1.5);
    });
}

void externalDrivePlus(Canvas& c) {
    badgedDrive(c, [](Canvas& c) {
        c.cut(line(kBadge.x() - 2.6, kBadge.y(), kBadge.x() + 2.6, kBadge.y()), 1.5);
        c.cut(line(kBadge.x(), kBadge.y() - 2.6, kBadge.x(), kBadge.y() + 2.6), 1.5);
    });
}

void externalDriveQuestionmark(Canvas& c) {
    badgedDrive(c, [](Canvas& c) {
        // At height 6.4 the hook's top is 3.2 above the centre and the dot 2.69 below it, both
        // inside the disc of radius 5.2.
        const auto mark = questionMark(kBadge, 6.4);
        c.cut(mark.hook, 1.4);
        c.cutFill(circle(mark.dot, 0.85));
    });
}

void externalDriveXmark(Canvas& c) {
    badgedDrive(c, [](Canvas& c) {
        c.cut(line(kBadge.x() - 2, kBadge.y() - 2, kBadge.x() + 2, kBadge.y() + 2), 1.5);
        c.cut(line(kBadge.x() + 2, kBadge.y() - 2, kBadge.x() - 2, kBadge.y() + 2), 1.5);
    });
}

void network(Canvas& c) {
    c.stroke(circle({12, 12}, 9), 1.6);
    QPainterPath meridian;
    // Same height as the circle of radius 9 about (12, 12), and 8 wide, so it touches the circle
    // only at top and bottom.
    meridian.addEllipse(QRectF(8, 3, 8, 18));
    c.stroke(meridian, 1.4);
    c.stroke(line(3, 12, 21, 12), 1.4);
    c.stroke(line(4.6, 7.5, 19.4, 7.5), 1.4);
    c.stroke(line(4.6, 16.5, 19.4, 16.5), 1.4);
}

// Search window and shell

void magnifyingGlass(Canvas& c) {
    c.stroke(circle({10, 10}, 6.5), 2.0);
    // On the 45-degree line the circle passes 10 + 6.5 / √2 ≈ 14.6, so the handle starts just
    // outside the ring.
    c.stroke(line(14.9, 14.9, 20.5, 20.5), 2.6);
}

void xmark(Canvas& c) {
    c.stroke(line(6, 6, 18, 18), 2.0);
    c.stroke(line(18, 6, 6, 18), 2.0);
}

void xmarkCircleFill(Canvas& c) {
    c.fill(circle({12, 12}, 9.5));
    c.cut(line(8.6, 8.6, 15.4, 15.4), 2.0);
    c.cut(line(15.4, 8.6, 8.6, 15.4), 2.0);
}

void minusCircle(Canvas& c) {
    c.stroke(circle({12, 12}, 9));
    c.stroke(line(7.8, 12, 16.2, 12), 2.0);
}

// A warning triangle with rounded corners and the exclamation mark knocked out of it.
void exclamationmarkTriangle(Canvas& c) {
    // Filled and then stroked 2.4 wide, so the round joins round the corners and the outline grows
    // 1.2 outward; the bar and dot are cleared after both.
    QPainterPath triangle = polyline({{12, 3.2}, {21.4, 19.8}, {2.6, 19.8}});
    triangle.closeSubpath();
    c.fill(triangle);
    c.stroke(triangle, 2.4);
    c.cut(line(12, 9, 12, 13.6), 2.1);
    c.cutFill(circle({12, 16.9}, 1.25));
}

void checkmarkCircleFill(Canvas& c) {
    c.fill(circle({12, 12}, 9.5));
    c.cut(polyline({{7.6, 12.4}, {10.6, 15.4}, {16.4, 8.8}}), 2.1);
}

QPainterPath starPath() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten points, 36 degrees apart from 90, alternating between radius 9.6 and 4.3: even
        // indices are the five tips, starting with the top one at (12, 3.2).
        const QPointF point = onCircle({12, 12.8}, i % 2 == 0 ? 9.6 : 4.3, 90 + i * 36);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void star(Canvas& c) { c.stroke(starPath(), 1.7); }

void starFill(Canvas& c) {
    // The stroke at the same width as star's outline keeps the filled and outlined stars the same
    // size, with rounded tips.
    c.fill(starPath());
    c.stroke(starPath(), 1.7);
}

void squareGrid(Canvas& c) {
    // Squares 7 wide at 3.5 and 13.5 leave a gap of 3 between 10.5 and 13.5.
    for (const qreal x : {3.5, 13.5})
        for (const qreal y : {3.5, 13.5}) c.stroke(roundedRect(x, y, 7, 7, 1.8), 1.7);
}

QPainterPath folderOutline() {
    // The tab runs at y 5 from 4.5 to 8.8, then slopes to the body's top at (10.8, 7); each corner
    // is a quadratic curve of 1.5.
    QPainterPath folder;
    folder.moveTo(3, 17.5);
    folder.lineTo(3, 6.5);
    folder.quadTo(3, 5, 4.5, 5);
    folder.lineTo(8.8, 5);
    folder.lineTo(10.8, 7);
    folder.lineTo(19.5, 7);
    folder.quadTo(21, 7, 21, 8.5);
    folder.lineTo(21, 17.5);
    folder.quadTo(21, 19, 19.5, 19);
    folder.lineTo(4.5, 19);
    folder.quadTo(3, 19, 3, 17.5);
    folder.closeSubpath();
    return folder;
}

void folder(Canvas& c) {
    c.stroke(folderOutline(), 1.7);
    // The front flap's edge below the tab.
    c.stroke(line(3, 10, 21, 10), 1.5);
}

void questionmarkFolder(Canvas& c) {
    c.stroke(folderOutline(), 1.7);
    const auto mark = questionMark({12, 13.6}, 7.0);
    c.stroke(mark.hook, 1.6);
    c.fill(circle(mark.dot, 1.0));
}

// The sort mark of the results header, drawn small and bold.
void chevronUp(Canvas& c) { c.stroke(polyline({{5, 16}, {12, 8.5}, {19, 16}}), 3.0); }

void chevronDown(Canvas& c) { c.stroke(polyline({{5, 8}, {12, 15.5}, {19, 8}}), 3.0); }

void clockArrowCirclepath(Canvas& c) {
    const QPointF centre(12.5, 12);
    const qreal radius = 8.3;
    // The circle runs clockwise from the upper left round to the lower left, leaving a gap on the
    // left; the arrow head at its start points on, counter-clockwise, into the gap.
    constexpr qreal start = 165;
    QPainterPath arc;
    // Qt's arc angles run counter-clockwise from three o'clock, as onCircle's do. The sweep of
    // -305 from 165 ends at 220, leaving 55 degrees open on the left.
    arc.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start);
    arc.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, -305);
    c.stroke(arc, 1.7);
    // The same angle and convention as the arc's start, so the head sits exactly on the line's
    // first end.
    const QPointF tip = onCircle(centre, radius, start);
    const qreal radians = start * std::numbers::pi / 180;
    // The derivative of onCircle by angle: at 165 degrees it is about (-0.26, 0.97), pointing down
    // into the gap.
    const QPointF ahead(-std::sin(radians), -std::cos(radians));  // counter-clockwise on screen
    QTransform left, right;
    left.rotate(40);
    right.rotate(-40);
    // Barbs 3.4 long behind the tip, turned 40 degrees either way about it.
    const QPointF back = -ahead * 3.4;
    c.stroke(polyline({tip + left.map(back), tip, tip + right.map(back)}), 1.7);
    // The hands meet at the circle's centre: one up to y 7.6, one toward the lower right.
    c.stroke(polyline({{12.5, 7.6}, {12.5, 12}, {15.4, 13.9}}), 1.7);
}

void eyeSlash(Canvas& c) {
    QPainterPath eye;
    eye.moveTo(2.5, 12);
    eye.cubicTo(5, 7.2, 8.3, 5.5, 12, 5.5);
    eye.cubicTo(15.7, 5.5, 19, 7.2, 21.5, 12);
    eye.cubicTo(19, 16.8, 15.7, 18.5, 12, 18.5);
    eye.cubicTo(8.3, 18.5, 5, 16.8, 2.5, 12);
    eye.closeSubpath();
    c.stroke(eye, 1.7);
    c.fill(circle({12, 12}, 3.1));
    // Clearing a band 4.8 wide before stroking the slash 1.8 wide leaves a gap of 1.5 on each side
    // between slash and eye.
    c.cut(line(4, 3, 20, 21), 4.8);
    c.stroke(line(4, 3, 20, 21), 1.8);
}

// Categories

void musicNote(Canvas& c) {
    QPainterPath head;
    // Built at the origin so the rotation turns it about its own centre; the transform maps each
    // point by rotating first and translating second.
    head.addEllipse(QPointF(0, 0), 3.4, 2.5);
    c.fill(QTransform().translate(8.2, 17.6).rotate(-20).map(head));
    c.stroke(line(11.2, 17, 11.2, 3.5));
    QPainterPath flag;
    flag.moveTo(11.2, 3.5);
    flag.cubicTo(13.5, 5.5, 17.8, 6.8, 16.8, 12);
    c.stroke(flag);
}

// Two lines of a list beside a note with a beamed pair of stems.
void musicNoteList(Canvas& c) {
    c.stroke(line(3, 6, 11, 6), 1.6);
    c.stroke(line(3, 10.5, 11, 10.5), 1.6);
    c.stroke(line(3, 15, 8, 15), 1.6);
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 2.6, 1.9);
    c.fill(QTransform().translate(12.6, 18.6).rotate(-20).map(head));
    c.fill(QTransform().translate(18.8, 16.8).rotate(-20).map(head));
    c.stroke(line(15, 18, 15, 5.5), 1.6);
    c.stroke(line(21.2, 16.2, 21.2, 3.7), 1.6);
    // Drawn thicker than the stems as the beam joining their tops.
    c.stroke(line(15, 5.5, 21.2, 3.7), 2.2);
}

void film(Canvas& c) {
    c.stroke(roundedRect(3.5, 3, 17, 18, 2), 1.7);
    c.stroke(line(8, 3, 8, 21), 1.5);
    c.stroke(line(16, 3, 16, 21), 1.5);
    // Three holes on each side, between the outer edge and the inner frame lines.
    for (const qreal y : {7.5, 12.0, 16.5}) {
        c.stroke(line(3.5, y, 8, y), 1.5);
        c.stroke(line(16, y, 20.5, y), 1.5);
    }
}

void photo(Canvas& c) {
    c.stroke(roundedRect(2.5, 4.5, 19, 15, 2.2), 1.7);
    c.fill(circle({16, 9.2}, 1.7));
    c.stroke(polyline({{3.3, 17.6}, {9, 11.6}, {13.2, 15.8}, {15.6, 13.4}, {20.7, 18.2}}), 1.7);
}

void docText(Canvas& c) {
    QPainterPath page;
    page.moveTo(6.5, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 19.5);
    page.quadTo(19, 21, 17.5, 21);
    page.lineTo(6.5, 21);
    page.quadTo(5, 21, 5, 19.5);
    page.lineTo(5, 4.5);
    page.quadTo(5, 3, 6.5, 3);
    page.closeSubpath();
    c.stroke(page, 1.7);
    // The folded corner, meeting the page where its top turns diagonal at (14, 3).
    c.stroke(polyline({{14, 3}, {14, 8}, {19, 8}}), 1.5);
    c.stroke(line(8.2, 12, 15.8, 12), 1.5);
    c.stroke(line(8.2, 15, 15.8, 15), 1.5);
    c.stroke(line(8.2, 18, 12.8, 18), 1.5);
}

void circleOutline(Canvas& c) { c.stroke(circle({12, 12}, 9), 1.7); }

// Two pages, one behind the other.
void docOnDoc(Canvas& c) {
    QPainterPath back;
    // An open path drawn only where the back page shows: it starts 1.5 above the front page's top
    // (7) and stops 2 right of its right edge (15).
    back.moveTo(9, 5.5);
    back.lineTo(9, 4.5);
    back.quadTo(9, 3, 10.5, 3);
    back.lineTo(18.5, 3);
    back.quadTo(20, 3, 20, 4.5);
    back.lineTo(20, 15.5);
    back.quadTo(20, 17, 18.5, 17);
    back.lineTo(17, 17);
    c.stroke(back, 1.6);
    c.stroke(roundedRect(4, 7, 11, 14, 1.5), 1.7);
    c.stroke(line(6.8, 12, 12.2, 12), 1.4);
    c.stroke(line(6.8, 15, 12.2, 15), 1.4);
    c.stroke(line(6.8, 18, 10.2, 18), 1.4);
}

void archiveBox(Canvas& c) {
    c.stroke(roundedRect(2.5, 4, 19, 5, 1.2), 1.7);
    QPainterPath box;
    // Left open at the top: the lid's bottom edge at y 9 closes it.
    box.moveTo(4, 9);
    box.lineTo(4, 18.5);
    box.quadTo(4, 20, 5.5, 20);
    box.lineTo(18.5, 20);
    box.quadTo(20, 20, 20, 18.5);
    box.lineTo(20, 9);
    c.stroke(box, 1.7);
    c.stroke(line(9.5, 13, 14.5, 13), 1.8);
}

void gameController(Canvas& c) {
    QPainterPath body;
    body.moveTo(7.5, 7);
    body.lineTo(16.5, 7);
    body.cubicTo(19.5, 7, 21.5, 9.5, 21.8, 13);
    body.cubicTo(22.1, 16.5, 20.8, 18.5, 19, 18.5);
    body.cubicTo(17.6, 18.5, 16.8, 17.2, 15.8, 15.8);
    body.lineTo(8.2, 15.8);
    body.cubicTo(7.2, 17.2, 6.4, 18.5, 5, 18.5);
    body.cubicTo(3.2, 18.5, 1.9, 16.5, 2.2, 13);
    body.cubicTo(2.5, 9.5, 4.5, 7, 7.5, 7);
    body.closeSubpath();
    c.stroke(body, 1.6);
    c.stroke(line(5.4, 11.6, 9.4, 11.6), 1.5);
    c.stroke(line(7.4, 9.6, 7.4, 13.6), 1.5);
    c.fill(circle({16, 10.6}, 1.05));
    c.fill(circle({18.2, 12.8}, 1.05));
}

void codeBrackets(Canvas& c) {
    c.stroke(polyline({{8, 6.5}, {2.8, 12}, {8, 17.5}}), 1.9);
    c.stroke(polyline({{16, 6.5}, {21.2, 12}, {16, 17.5}}), 1.9);
    c.stroke(line(13.6, 4.8, 10.4, 19.2), 1.9);
}

void textFormat(Canvas& c) {
    c.stroke(polyline({{2.5, 19}, {8, 5}, {13.5, 19}}));
    c.stroke(line(4.6, 14, 11.4, 14));
    c.stroke(circle({17.6, 15.6}, 3.2), 1.7);
    c.stroke(line(20.8, 11.8, 20.8, 19), 1.7);
}

void tag(Canvas& c) {
    c.stroke(polygon({{3.5, 3.5}, {11.5, 3.5}, {20.5, 12.5}, {12.5, 20.5}, {3.5, 11.5}}));
    c.stroke(circle({8, 8}, 1.6), 1.5);
}

// The numbered steps of a list: a digit in a circle.
void numberCircle(Canvas& c, const QPainterPath& digit) {
    c.stroke(circle({12, 12}, 9.4), 1.6);
    c.stroke(digit, 1.7);
}

// A short flag up to the top, then a straight stem down to 16.4.
void oneCircle(Canvas& c) { numberCircle(c, polyline({{10.1, 9.3}, {12.4, 7.6}, {12.4, 16.4}})); }

void twoCircle(Canvas& c) {
    const QRectF top(9.4, 7.6, 5.2, 5.2);
    QPainterPath digit;
    // A circle of 5.2 from 165 degrees clockwise through 200 to -35, then a diagonal to the lower
    // left and the base.
    digit.arcMoveTo(top, 165);
    digit.arcTo(top, 165, -200);
    digit.lineTo(9.4, 16.4);
    digit.lineTo(14.8, 16.4);
    numberCircle(c, digit);
}

void threeCircle(Canvas& c) {
    const QRectF top(9.8, 7.6, 4.4, 4.4);
    const QRectF bottom(9.8, 12.0, 4.4, 4.4);
    QPainterPath digit;
    digit.arcMoveTo(top, 150);
    // The top arc ends at -90, the bottom of its circle at (12, 12), which is also the top of the
    // lower one, so the second arcTo continues with no joining line.
    digit.arcTo(top, 150, -240);
    digit.arcTo(bottom, 90, -250);
    numberCircle(c, digit);
}

// What a name outside the set draws: a plain rounded square with a dot.
void placeholder(Canvas& c) {
    c.stroke(roundedRect(4, 4, 16, 16, 3.5), 1.6);
    c.fill(circle({12, 12}, 1.6));
}

struct Drawing {
    std::string_view name;
    // A plain function pointer keeps the table constexpr.
    void (*draw)(Canvas&);
};

// Sorted by name.
constexpr std::array kDrawings{
    Drawing{"1.circle", oneCircle},
    Drawing{"2.circle", twoCircle},
    Drawing{"3.circle", threeCircle},
    Drawing{"archivebox", archiveBox},
    Drawing{"checkmark.circle.fill", checkmarkCircleFill},
    Drawing{"chevron.down", chevronDown},
    Drawing{"chevron.left.forwardslash.chevron.right", codeBrackets},
    Drawing{"chevron.up", chevronUp},
    Drawing{"circle", circleOutline},
    Drawing{"clock.arrow.circlepath", clockArrowCirclepath},
    Drawing{"doc.on.doc", docOnDoc},
    Drawing{"doc.text", docText},
    Drawing{"exclamationmark.triangle", exclamationmarkTriangle},
    Drawing{"externaldrive", externalDrive},
    Drawing{"externaldrive.badge.checkmark", externalDriveCheckmark},
    Drawing{"externaldrive.badge.plus", externalDrivePlus},
    Drawing{"externaldrive.badge.questionmark", externalDriveQuestionmark},
    Drawing{"externaldrive.badge.xmark", externalDriveXmark},
    Drawing{"eye.slash", eyeSlash},
    Drawing{"film", film},
    Drawing{"folder", folder},
    Drawing{"gamecontroller", gameController},
    Drawing{"internaldrive", internalDrive},
    Drawing{"magnifyingglass", magnifyingGlass},
    Drawing{"minus.circle", minusCircle},
    Drawing{"music.note", musicNote},
    Drawing{"music.note.list", musicNoteList},
    Drawing{"network", network},
    Drawing{"photo", photo},
    Drawing{"questionmark.folder", questionmarkFolder},
    Drawing{"square.grid.2x2", squareGrid},
    Drawing{"star", star},
    Drawing{"star.fill", starFill},
    Drawing{"tag", tag},
    Drawing{"textformat", textFormat},
    Drawing{"xmark", xmark},
    Drawing{"xmark.circle.fill", xmarkCircleFill},
};
// drawingOf and has search by bisection, which needs this order. A new entry out of order fails to
// compile; comparison is byte-wise, so "externaldrive" precedes "externaldrive.badge.plus".
static_assert(std::is_sorted(kDrawings.begin(), kDrawings.end(),
                             [](const Drawing& a, const Drawing& b) { return a.name < b.name; }));

// Names alone, in the table's order, so names() can hand out a span and lookups search a plain
// array of string_view.
constexpr auto kNames = [] {
    std::array<std::string_view, kDrawings.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kDrawings[i].name;
    return names;
}();

void (*drawingOf(std::string_view name))(Canvas&) {
    const auto found = std::lower_bound(kNames.begin(), kNames.end(), name);
    // A name not in the table draws the placeholder, so paint always has something to draw.
    if (found == kNames.end() || *found != name) return placeholder;
    // Index in kNames equals index in kDrawings because kNames copies them in order.
    return kDrawings[static_cast<std::size_t>(found - kNames.begin())].draw;
}

// The layers drawn so far: a table paints the same few symbols in every row, and drawing their
// paths again each time was a good part of a repaint. Main thread only, as all painting.
struct LayerKey {
    std::string name;
    int pixels;
    qreal ratio;
    QRgb colour;  // the tint, opaque
    // All four fields take part, so a change in any of them makes a separate layer.
    bool operator<(const LayerKey& other) const {
        return std::tie(name, pixels, ratio, colour) < std::tie(other.name, other.pixels, other.ratio, other.colour);
    }
};
constexpr std::size_t kKeptLayers = 256;  // many more than a window shows; all go when it is full

// `name` drawn opaque in the tint's colour on a transparent square of `pixels` device pixels, for a
// device of that pixel ratio.
QImage layerOf(std::string_view name, int pixels, qreal ratio, const QColor& tint) {
    // One cache for the process, with no lock.
    static std::map<LayerKey, QImage> drawn;
    // Alpha is dropped from the key, so tints that differ only in alpha share a layer; paint
    // applies alpha as opacity.
    QColor opaque = tint;
    opaque.setAlpha(255);
    LayerKey key{std::string(name), pixels, ratio, opaque.rgb()};
    // A QImage copy shares its pixels, so a hit returns without copying them.
    if (const auto found = drawn.find(key); found != drawn.end()) return found->second;
    // Premultiplied ARGB, which the Clear and SourceIn modes work on directly.
    QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter onLayer(&layer);
        onLayer.setRenderHint(QPainter::Antialiasing);
        // Grid units to device pixels: a 36-pixel layer draws each unit 1.5 pixels wide.
        onLayer.scale(pixels / kGrid, pixels / kGrid);
        Canvas canvas(onLayer);
        drawingOf(name)(canvas);
        // Everything drawn so far is opaque black: take the tint's colour, keep the coverage.
        onLayer.resetTransform();
        // SourceIn keeps each pixel's alpha and takes the tint's colour: cleared pixels stay
        // transparent, and antialiased edges keep their partial coverage.
        onLayer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        onLayer.fillRect(layer.rect(), opaque);
    }
    // Set after drawing, so the drawing above worked in device pixels; at ratio 2 a 48-pixel layer
    // is drawn 24 logical units wide.
    layer.setDevicePixelRatio(ratio);
    // When full, every layer goes at once and the cache refills from this one.
    if (drawn.size() >= kKeptLayers) drawn.clear();
    drawn.emplace(std::move(key), layer);
    return layer;
}

}  // namespace

std::span<const std::string_view> Glyph::names() { return kNames; }

// The same bisection as drawingOf, so has is true exactly when paint does not fall back to the
// placeholder.
bool Glyph::has(std::string_view name) { return std::binary_search(kNames.begin(), kNames.end(), name); }

void Glyph::paint(QPainter& painter, const QRectF& area, std::string_view name, const QColor& tint) {
    // The glyph is square, so the shorter side of the area decides its size.
    const qreal side = std::min(area.width(), area.height());
    // An empty or negative area or an invalid tint draws nothing.
    if (side <= 0 || !tint.isValid()) return;
    // A painter with no device counts as ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up: a side of 21 at ratio 1.25 is 26.25, giving 27 pixels.
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    const QImage layer = layerOf(name, pixels, ratio, tint);
    // Whole device pixels, so the picture is not resampled.
    const QPointF topLeft(std::round((area.center().x() - side / 2) * ratio) / ratio,
                          std::round((area.center().y() - side / 2) * ratio) / ratio);
    const qreal opacity = painter.opacity();
    // The tint's alpha multiplies the painter's own opacity and is undone after, so the caller's
    // opacity is left as it was.
    painter.setOpacity(opacity * tint.alphaF());
    painter.drawImage(topLeft, layer);
    painter.setOpacity(opacity);
}

QPixmap Glyph::pixmap(std::string_view name, int size, const QColor& tint, qreal devicePixelRatio) {
    // The same rounding as paint; since the pixmap carries this ratio, paint computes the same
    // pixel count and fills the pixmap exactly.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Left transparent where the glyph has no coverage; the painter ends before the pixmap is
    // returned.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), name, tint);
    return pixmap;
}

}  // namespace quorvanta::app
