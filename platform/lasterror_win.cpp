// The calling thread's last error on Windows. The value is the system's own
// (GetLastError); what the layer adds is the cause beside it and the device
// the last open went to.
//
// The cause is the C library's error number that names the same reason, so
// that whoever explains a failure (serial/openerror) reads both systems
// alike. On Windows a port is opened by one program at a time, and "access
// denied" is how the system says that another one holds it.
//
// Every function here leaves the last error as it found it: the component
// asks for the cause and the open's target between the failing call and
// GetLastError, and thread-local storage may touch the last error.
#include "platform/lasterror.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/comm.h"

namespace {

thread_local std::string lastTarget;

class KeepLastError {
public:
    KeepLastError() : saved_(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD saved_;
};

int causeOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return ENOENT;
    // A device that was there and is gone: an unplugged adapter, a line hung
    // up. A USB adapter's driver answers ERROR_BAD_COMMAND once unplugged.
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: return EIO;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    // A communications request on a handle whose device knows none (a
    // file): Windows answers ERROR_INVALID_FUNCTION, Wine ERROR_INVALID_HANDLE.
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_SUPPORTED: return ENOTTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return ENOMEM;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT: return ETIMEDOUT;
    case ERROR_OPERATION_ABORTED: return ECANCELED;
    default: return 0;
    }
}

std::string utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// The system's message for a value, on one line and without its full stop,
// as the C library writes its own.
std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? utf8(buffer, static_cast<int>(length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "Error " + std::to_string(code) : text;
}

}  // namespace

namespace quellix::lasterror {

// The cause always follows from the value here, so only the value is kept.
void set(std::uint32_t code, int cause) {
    (void)cause;
    SetLastError(code);
}

int cause() { return causeOf(GetLastError()); }

std::string text(std::uint32_t code, int cause) {
    (void)cause;
    KeepLastError keep;
    return systemText(code);
}

std::string openTarget() {
    KeepLastError keep;
    return lastTarget;
}

void setOpenTarget(std::string target) {
    KeepLastError keep;
    lastTarget = std::move(target);
}

}  // namespace quellix::lasterror
