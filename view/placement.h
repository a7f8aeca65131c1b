// Where a second window opens beside the main one, so that it hides none of
// the main window's controls. In screen pixels, without a toolkit: each
// window maps its own rectangles onto these.
#pragma once

#include <algorithm>

namespace quellix {

// The space kept between the two windows' frames.
inline constexpr int kBesideGap = 8;

// A rectangle by its first and last pixel on each axis (both inside), so a
// strip that ends where it starts is one pixel wide; valid while it holds a
// pixel.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    static constexpr PixelRect sized(int left, int top, int width, int height) {
        return {left, top, left + width - 1, top + height - 1};
    }
    constexpr int width() const { return right - left + 1; }
    constexpr int height() const { return bottom - top + 1; }
    constexpr bool valid() const { return right >= left && bottom >= top; }
    friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The frame rectangle for a window of frame size wanted, which can be made
// as small as least, beside the main window's frame main on a screen whose
// free area is screen. To the right of main where it fits at full size; else
// left, below or above, the first side where it fits; else made smaller on
// the side with the most room, where it still covers nothing of main; and
// where no side has room even for least, the place on the screen at full
// size that covers the least of main, its title bar last.
PixelRect placeBeside(const PixelRect& main, PixelSize wanted, PixelSize least, const PixelRect& screen);

}  // namespace quellix
