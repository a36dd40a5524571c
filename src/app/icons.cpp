/*
 * Draws the program's pictures from shapes in code, so no image files are loaded. A picture is
 * described in units of a small square grid, and paint fits that grid to whatever rectangle the
 * caller gives. Icons go through the same function onto a transparent pixmap and are kept in a
 * table, from which later requests are served. The grey icons are made from the coloured ones.
 */
#include "app/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace icons {
namespace {

// Every picture is drawn on a square of this many units.
constexpr double grid = 24;
// Two pixels to a grid unit, as 48 / 24 = 2.
constexpr int pixmap_size = 48;

constexpr QColor ink{55, 65, 81}, paper{255, 255, 255}, blue{37, 99, 235}, green{22, 163, 74},
    red{220, 38, 38}, amber{251, 191, 36}, steel{203, 213, 225};

// Only the brush is set; the outline comes from whatever pen is current, so callers choose the pen
// first.
void shape(QPainter& painter, QColor fill, const QPolygonF& corners) {
    painter.setBrush(fill);
    painter.drawPolygon(corners);
}

void box(QPainter& painter, QColor fill, QRectF rect) {
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, 1, 1);
}

void sheet(QPainter& painter) {
    shape(painter, paper, {{5, 2}, {14, 2}, {19, 7}, {19, 22}, {5, 22}});
    // The fold is drawn over the corner that the sheet's outline cuts off.
    shape(painter, steel, {{14, 2}, {14, 7}, {19, 7}});
}

void contours(QPainter& painter) {
    box(painter, blue, {2, 2, 20, 20});
    // Set after the box, which keeps its outline, while the bands have none.
    painter.setPen(Qt::NoPen);
    double radius = 8.5;
    for (const QColor band : {green, amber, red}) {
        painter.setBrush(band);
        // The radii are 8.5, 5.7 and 2.9, largest first so that the smaller bands stay visible.
        // Each centre moves right and up by a third of the shrinkage, for example 2.8 / 3 = 0.93
        // for the second; y grows downwards, hence the minus.
        painter.drawEllipse({12 + (8.5 - radius) / 3, 12 - (8.5 - radius) / 3}, radius, radius);
        radius -= 2.8;
    }
}

/// A hexagon of six elements, coloured like a solution.
void logo(QPainter& painter) {
    const QPointF centre{12, 12};
    const QPointF rim[] = {{23, 12}, {17.5, 2.5}, {6.5, 2.5}, {1, 12}, {6.5, 21.5}, {17.5, 21.5}};
    const QColor fills[] = {red, {249, 115, 22}, amber, green, {6, 182, 212}, blue};
    painter.setPen(QPen{paper, 0.6});
    // The remainder closes the ring: for k = 5 the last triangle uses rim[5] and rim[0].
    for (int k = 0; k < 6; ++k) shape(painter, fills[k], {centre, rim[k], rim[(k + 1) % 6]});
}

void draw(QPainter& painter, picture which) {
    switch (which) {
    case picture::new_script: return sheet(painter);
    case picture::open:
        shape(painter, amber.darker(120), {{2, 4}, {9, 4}, {11, 7}, {20, 7}, {20, 20}, {2, 20}});
        return shape(painter, amber, {{2, 20}, {6, 11}, {23, 11}, {20, 20}});
    case picture::save:
        shape(painter, blue, {{3, 3}, {18, 3}, {21, 6}, {21, 21}, {3, 21}});
        box(painter, steel, {7, 3, 9, 6});
        return box(painter, paper, {6, 13, 12, 8});
    case picture::print:
        box(painter, paper, {7, 3, 10, 7});
        box(painter, steel, {2, 9, 20, 9});
        return box(painter, paper, {7, 14, 10, 7});
    case picture::run: return shape(painter, green, {{6, 3}, {21, 12}, {6, 21}});
    case picture::editor:
        sheet(painter);
        for (const int y : {10, 14, 18}) painter.drawLine(8, y, 13, y);
        return shape(painter, amber, {{12, 20}, {13, 16}, {20, 9}, {23, 12}, {16, 19}});
    case picture::plots: return contours(painter);
    case picture::stop:
        return shape(painter, red,
                     {{8, 3}, {16, 3}, {21, 8}, {21, 16}, {16, 21}, {8, 21}, {3, 16}, {3, 8}});
    case picture::domain:
        shape(painter, amber, {{3, 3}, {12, 3}, {12, 12}, {21, 12}, {21, 21}, {3, 21}});
        // One line passes through the inner corner (12, 12) twice, which draws all three inner
        // edges without lifting the pen.
        return painter.drawPolyline(QPolygonF{{3, 3}, {12, 12}, {3, 21}, {12, 12}, {21, 21}});
    case picture::help: {
        painter.setBrush(blue);
        painter.drawEllipse(QRectF{2, 2, 20, 20});
        QPainterPath mark{{8.5, 9.5}};
        mark.cubicTo({8.5, 4.5}, {15.5, 5}, {15.5, 9.5});
        mark.cubicTo({15.5, 12}, {12, 11.5}, {12, 14});
        painter.setPen(QPen{paper, 2, Qt::SolidLine, Qt::RoundCap});
        // Stroked and not drawn with drawPath, which would also fill the open curve with the
        // brush.
        painter.strokePath(mark, painter.pen());
        // With a round cap, a point drawn by a pen 2 units wide is a round dot.
        return painter.drawPoint(QPointF{12, 17.5});
    }
    case picture::logo: return logo(painter);
    }
}

}  // namespace

// Changes to the pen, the brush and the scale are undone at the end, so the drawing functions need
// not tidy up and the caller's painter is as it was. The rectangle need not be square: 80 by 78
// scales x by 3.33 and y by 3.25, and line widths are scaled too.
void paint(QPainter& painter, picture which, const QRectF& place) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(place.topLeft());
    painter.scale(place.width() / grid, place.height() / grid);
    painter.setPen(QPen{ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin});
    draw(painter, which);
    painter.restore();
}

namespace {

// Holds only while logo is the last picture in the enumeration; one added after it would index
// past the table.
constexpr int picture_count = static_cast<int>(picture::logo) + 1;

QIcon draw_icon(picture which) {
    QPixmap pixmap{pixmap_size, pixmap_size};
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter{&pixmap};
    paint(painter, which, pixmap.rect());
    // The painter must let go of the pixmap before it is copied into the icon.
    painter.end();
    return pixmap;
}

/// Each picture is drawn once. The tabs take theirs at every change of job: fresh pixmaps would
/// each leave a grey copy in the toolkit's pixmap cache, which the memory shown would count.
const QIcon& cached(picture which, bool grey) {
    // Kept to the end of the process: a pixmap must not outlive the application object.
    static auto& made = *new std::array<std::array<QIcon, picture_count>, 2>;
    // The reference stays good while the grey branch calls icon, which may fill the coloured
    // entry: the arrays have a fixed size, so their elements do not move.
    QIcon& entry = made[grey][static_cast<int>(which)];
    if (entry.isNull())
        entry = grey ? QIcon{icon(which).pixmap(pixmap_size, QIcon::Disabled)} : draw_icon(which);
    return entry;
}

}  // namespace

QIcon icon(picture which) { return cached(which, false); }

QIcon grey_icon(picture which) { return cached(which, true); }

}  // namespace icons
