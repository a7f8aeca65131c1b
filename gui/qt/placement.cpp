#include "gui/qt/placement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace quellix {

namespace {

enum class Side { Right, Left, Below, Above };
// The order of preference: people read from the left, so the second window
// goes after the first; then the other side, then below and above, where a
// wide window fits the screen's usual shape less well.
constexpr std::array kSides{Side::Right, Side::Left, Side::Below, Side::Above};

std::int64_t area(const QRect& r) { return r.isValid() ? std::int64_t{r.width()} * r.height() : 0; }

bool fits(QSize size, const QRect& room) { return size.width() <= room.width() && size.height() <= room.height(); }

// The free strip of the screen on one side of main, the gap left out; empty
// (not valid) when main reaches the screen's edge there.
QRect roomOn(Side side, const QRect& main, const QRect& screen) {
    switch (side) {
    case Side::Right: return {QPoint(main.right() + 1 + kBesideGap, screen.top()), screen.bottomRight()};
    case Side::Left: return {screen.topLeft(), QPoint(main.left() - 1 - kBesideGap, screen.bottom())};
    case Side::Below: return {QPoint(screen.left(), main.bottom() + 1 + kBesideGap), screen.bottomRight()};
    case Side::Above: return {screen.topLeft(), QPoint(screen.right(), main.top() - 1 - kBesideGap)};
    }
    return {};
}

// wanted, but no further than high (a window larger than its room keeps to
// the room's start).
int within(int wanted, int low, int high) { return std::max(low, std::min(wanted, high)); }

// A window of size in room, against the room's edge that faces main and
// lined up with main's top or left edge as far as the room allows.
QRect placeIn(Side side, const QRect& room, QSize size, const QRect& main) {
    const int alignedY = within(main.top(), room.top(), room.bottom() - size.height() + 1);
    const int alignedX = within(main.left(), room.left(), room.right() - size.width() + 1);
    switch (side) {
    case Side::Right: return {QPoint(room.left(), alignedY), size};
    case Side::Left: return {QPoint(room.right() - size.width() + 1, alignedY), size};
    case Side::Below: return {QPoint(alignedX, room.top()), size};
    case Side::Above: return {QPoint(alignedX, room.bottom() - size.height() + 1), size};
    }
    return {};
}

// r moved as little as it takes to lie on the screen (its start on the
// screen when it is larger).
QRect onScreen(QRect r, const QRect& screen) {
    r.moveLeft(within(r.left(), screen.left(), screen.right() - r.width() + 1));
    r.moveTop(within(r.top(), screen.top(), screen.bottom() - r.height() + 1));
    return r;
}

}  // namespace

QRect placeBeside(const QRect& main, QSize wanted, QSize least, const QRect& screen) {
    for (const Side side : kSides) {
        const QRect room = roomOn(side, main, screen);
        if (fits(wanted, room)) return placeIn(side, room, wanted, main);
    }
    std::optional<QRect> smaller;
    for (const Side side : kSides) {
        const QRect room = roomOn(side, main, screen);
        const QSize size = wanted.boundedTo(room.size());
        if (size.width() < least.width() || size.height() < least.height()) continue;
        const QRect place = placeIn(side, room, size, main);
        if (!smaller || area(place) > area(*smaller)) smaller = place;
    }
    if (smaller) return *smaller;
    // No side has room: at the least size that side's room allows, against
    // main and pushed back onto the screen, where it covers the least of main.
    // Only main's edge nearest to it is covered then, its frame's before its
    // controls; but never its title bar while another side will do, for the
    // caption says when the device is lost or a recording runs.
    std::optional<QRect> best;
    std::int64_t bestCost = 0;
    for (const Side side : kSides) {
        const QRect room = roomOn(side, main, screen);
        const QSize size = wanted.boundedTo(room.size()).expandedTo(least).boundedTo(screen.size());
        const QRect place = onScreen(placeIn(side, room, size, main), screen);
        const QRect covered = place & main;
        const std::int64_t cost = area(covered) + (covered.isValid() && covered.top() == main.top() ? area(main) : 0);
        if (!best || cost < bestCost) {
            best = place;
            bestCost = cost;
        }
    }
    return *best;
}

}  // namespace quellix
