/*
 * Runs the placement rule on Qt's rectangles by converting them to plain pixel edges and back.
 */
#include "gui/qt/placement.h"

namespace quellix {

namespace {

// Edges are inclusive: left 0 and width 100 give right 99.
PixelRect pixels(const QRect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }
PixelSize pixels(QSize s) { return {s.width(), s.height()}; }

}  // namespace

QRect placeBeside(const QRect& main, QSize wanted, QSize least, const QRect& screen) {
    const PixelRect place = placeBeside(pixels(main), pixels(wanted), pixels(least), pixels(screen));
    return {QPoint(place.left, place.top), QPoint(place.right, place.bottom)};
}

}  // namespace quellix
