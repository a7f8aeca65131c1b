// Where a second window opens beside the main one (view/placement.h), in
// Qt's rectangles.
#pragma once

#include <QRect>
#include <QSize>

#include "view/placement.h"

namespace quellix {

// The frame rectangle for a window of frame size wanted, which can be made
// as small as least, beside the main window's frame main on a screen whose
// free area is screen (see view/placement.h for the rule).
QRect placeBeside(const QRect& main, QSize wanted, QSize least, const QRect& screen);

}  // namespace quellix
