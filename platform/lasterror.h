// What lies behind the calling thread's last error.
//
// The last-error value (GetLastError) is shaped after the system the
// component was written for, and it folds distinct causes into one value: a
// port another program holds and a port the user may not open are both
// "access denied"; a missing device and a regular file are both "file not
// found". Someone who has to fix the problem needs to tell them apart, so the
// layer keeps, with each last-error value, the system's own error number that
// led to it, and the device the last open went to.
//
// On Windows the value is the system's own and already says more; there the
// cause is the error number that names the same reason (ERROR_ACCESS_DENIED
// on a port, held by another program: EBUSY), so the cause reads the same on
// every system, and text() is the system's message for the value.
#pragma once

#include <cstdint>
#include <string>

namespace quellix::lasterror {

// Sets the calling thread's last-error value together with its cause: the
// system's error number (errno) that led to it. SetLastError() sets a value
// without a cause.
void set(std::uint32_t code, int cause);

// The cause of the calling thread's last-error value, or 0 when the layer set
// the value without one.
int cause();

// A short text for a last-error value and its cause: the system's own text
// for the cause, or, without a cause, a text for the value.
std::string text(std::uint32_t code, int cause);

// The device the calling thread's last CreateFileA went to: its name after
// the port map (see portmap.h), whether the open succeeded or not.
std::string openTarget();
void setOpenTarget(std::string target);

}  // namespace quellix::lasterror
