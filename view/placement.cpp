#include "view/placement.h"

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

std::int64_t area(const PixelRect& r) { return r.valid() ? std::int64_t{r.width()} * r.height() : 0; }

bool fits(PixelSize size, const PixelRect& room) { return size.width <= room.width() && size.height <= room.height(); }

// Its size as it spans, less than nothing on an axis where it is empty.
PixelSize roomSize(const PixelRect& r) { return {r.width(), r.height()}; }

PixelSize boundedTo(PixelSize a, PixelSize b) { return {std::min(a.width, b.width), std::min(a.height, b.height)}; }
PixelSize expandedTo(PixelSize a, PixelSize b) { return {std::max(a.width, b.width), std::max(a.height, b.height)}; }

PixelRect overlap(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The free strip of the screen on one side of main, the gap left out; empty
// (not valid) when main reaches the screen's edge there.
PixelRect roomOn(Side side, const PixelRect& main, const PixelRect& screen) {
    switch (side) {
    case Side::Right: return {main.right + 1 + kBesideGap, screen.top, screen.right, screen.bottom};
    case Side::Left: return {screen.left, screen.top, main.left - 1 - kBesideGap, screen.bottom};
    case Side::Below: return {screen.left, main.bottom + 1 + kBesideGap, screen.right, screen.bottom};
    case Side::Above: return {screen.left, screen.top, screen.right, main.top - 1 - kBesideGap};
    }
    return {};
}

// wanted, but no further than high (a window larger than its room keeps to
// the room's start).
int within(int wanted, int low, int high) { return std::max(low, std::min(wanted, high)); }

// A window of size in room, against the room's edge that faces main and
// lined up with main's top or left edge as far as the room allows.
PixelRect placeIn(Side side, const PixelRect& room, PixelSize size, const PixelRect& main) {
    const int alignedY = within(main.top, room.top, room.bottom - size.height + 1);
    const int alignedX = within(main.left, room.left, room.right - size.width + 1);
    switch (side) {
    case Side::Right: return PixelRect::sized(room.left, alignedY, size.width, size.height);
    case Side::Left: return PixelRect::sized(room.right - size.width + 1, alignedY, size.width, size.height);
    case Side::Below: return PixelRect::sized(alignedX, room.top, size.width, size.height);
    case Side::Above: return PixelRect::sized(alignedX, room.bottom - size.height + 1, size.width, size.height);
    }
    return {};
}

// r moved as little as it takes to lie on the screen (its start on the
// screen when it is larger).
PixelRect onScreen(PixelRect r, const PixelRect& screen) {
    const int left = within(r.left, screen.left, screen.right - r.width() + 1);
    const int top = within(r.top, screen.top, screen.bottom - r.height() + 1);
    return PixelRect::sized(left, top, r.width(), r.height());
}

// Made smaller on the side with the most room where it still fits least.
std::optional<PixelRect> smallerBeside(const PixelRect& main, PixelSize wanted, PixelSize least,
                                       const PixelRect& screen) {
    std::optional<PixelRect> smaller;
    for (const Side side : kSides) {
        const PixelRect room = roomOn(side, main, screen);
        const PixelSize size = boundedTo(wanted, roomSize(room));
        if (size.width < least.width || size.height < least.height) continue;
        const PixelRect place = placeIn(side, room, size, main);
        if (!smaller || area(place) > area(*smaller)) smaller = place;
    }
    return smaller;
}

}  // namespace

PixelRect placeBeside(const PixelRect& main, PixelSize wanted, PixelSize least, const PixelRect& screen) {
    for (const Side side : kSides) {
        const PixelRect room = roomOn(side, main, screen);
        if (fits(wanted, room)) return placeIn(side, room, wanted, main);
    }
    if (const auto smaller = smallerBeside(main, wanted, least, screen)) return *smaller;
    // No side has room: at the least size that side's room allows, against
    // main and pushed back onto the screen, where it covers the least of main.
    // Only main's edge nearest to it is covered then, its frame's before its
    // controls; but never its title bar while another side will do, for the
    // caption says when the device is lost or a recording runs.
    std::optional<PixelRect> best;
    std::int64_t bestCost = 0;
    for (const Side side : kSides) {
        const PixelRect room = roomOn(side, main, screen);
        const PixelSize size =
            boundedTo(expandedTo(boundedTo(wanted, roomSize(room)), least), {screen.width(), screen.height()});
        const PixelRect place = onScreen(placeIn(side, room, size, main), screen);
        const PixelRect covered = overlap(place, main);
        const std::int64_t cost = area(covered) + (covered.valid() && covered.top == main.top ? area(main) : 0);
        if (!best || cost < bestCost) {
            best = place;
            bestCost = cost;
        }
    }
    return *best;
}

}  // namespace quellix
