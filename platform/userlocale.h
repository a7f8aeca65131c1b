// The user's numeric settings as the system keeps them: one file per system
// (userlocale_posix.cpp, userlocale_win.cpp).
#pragma once

namespace quellix {

// The decimal separator of the user's numeric settings, read afresh; a full
// stop when it is not exactly one byte. Leaves the process's own locale alone.
char userDecimalSeparator();

}  // namespace quellix
