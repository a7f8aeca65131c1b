// Where a second window opens beside the main one, so that it hides none of
// the main window's controls.
#pragma once

#include <QRect>
#include <QSize>

namespace quellix {

// The space kept between the two windows' frames.
inline constexpr int kBesideGap = 8;

// The frame rectangle for a window of frame size wanted, which can be made
// as small as least, beside the main window's frame main on a screen whose
// free area is screen. To the right of main where it fits at full size; else
// left, below or above, the first side where it fits; else made smaller on
// the side with the most room, where it still covers nothing of main; and
// where no side has room even for least, the place on the screen at full
// size that covers the least of main, its title bar last.
QRect placeBeside(const QRect& main, QSize wanted, QSize least, const QRect& screen);

}  // namespace quellix
