// The calling thread's last error: the value, its cause and the device the
// last open went to, each kept per thread as the system keeps its own.
// GetLastError and SetLastError (comm.h) live here, at the bottom of the
// layer with the errno mapping (sysio) that sets them, so the files below
// comm_posix.cpp never call up into it.
#include "platform/lasterror.h"

#include <cstring>
#include <utility>

#include "platform/comm.h"

using namespace quellix::comm;

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local int lastCause = 0;
thread_local std::string lastTarget;

// Texts for values the layer sets without a system error behind them.
const char* textOfCode(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "Success";
    case ERROR_FILE_NOT_FOUND: return "No such file or device";
    case ERROR_ACCESS_DENIED: return "Access denied";
    case ERROR_INVALID_HANDLE: return "Invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory";
    case ERROR_BAD_COMMAND: return "The device does not know the request";
    case ERROR_GEN_FAILURE: return "The device does not work";
    case ERROR_SHARING_VIOLATION: return "In use";
    case ERROR_INVALID_PARAMETER: return "Invalid parameter";
    case ERROR_OPERATION_ABORTED: return "Operation aborted";
    case ERROR_IO_INCOMPLETE:
    case ERROR_IO_PENDING: return "Operation still in progress";
    case ERROR_TIMEOUT: return "Timed out";
    case ERROR_DEVICE_REMOVED: return "The device has been removed";
    default: return nullptr;
    }
}

// The C library has two strerror_r: the POSIX one fills the buffer and
// returns 0, the GNU one returns the text, which need not be in the buffer.
// Overloads on the result take the text from either.
[[maybe_unused]] const char* strerrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerrorText(const char* text, const char*) { return text; }

}  // namespace

namespace quellix::comm {

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) {
    lastError = error;
    lastCause = 0;
}

}  // namespace quellix::comm

namespace quellix::lasterror {

void set(std::uint32_t code, int cause) {
    lastError = code;
    lastCause = cause;
}

int cause() { return lastCause; }

std::string text(std::uint32_t code, int cause) {
    if (cause != 0) {
        char buffer[256];
        return strerrorText(::strerror_r(cause, buffer, sizeof buffer), buffer);
    }
    if (const char* known = textOfCode(code)) return known;
    return "Error " + std::to_string(code);
}

std::string openTarget() { return lastTarget; }

void setOpenTarget(std::string target) { lastTarget = std::move(target); }

}  // namespace quellix::lasterror
