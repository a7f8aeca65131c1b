/*
 * Turns the two numbers kept for a failed open, the platform's error value and the system's errno,
 * first into one Reason and then into text for the user. Both text functions start from reason(),
 * so the message and the classification cannot disagree. The functions keep no state and work only
 * on the error passed in.
 */
#include "serial/openerror.h"

#include <cerrno>

#include "platform/comm.h"

using namespace quellix::comm;

namespace quellix::openerror {
namespace {

// The reason a system error number names, if it names one.
Reason reasonOfCause(int cause) {
    // kindof() in the component builds its recorded kind from these reasons, so moving a case here
    // changes that kind as well as the advice.
    switch (cause) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO: return Reason::Missing;  // the layer reads EIO as a device gone, too
    case EACCES:
    case EPERM: return Reason::Permission;
    case EBUSY:
    case EWOULDBLOCK: return Reason::Busy;
    case ENOTTY:
    case EISDIR: return Reason::NotSerial;
    case EINVAL: return Reason::Settings;
    default: return Reason::Other;
    }
}

Reason reasonOfCode(std::uint32_t code) {
    switch (code) {
    case ERROR_SUCCESS: return Reason::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEVICE_REMOVED: return Reason::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return Reason::Busy;
    case ERROR_BAD_COMMAND: return Reason::NotSerial;
    case ERROR_INVALID_PARAMETER: return Reason::Settings;
    default: return Reason::Other;
    }
}

}  // namespace

// Success is tested first, so a leftover cause cannot turn it into a failure. ERROR_ACCESS_DENIED
// with EACCES gives Permission, but with cause 0 it gives Busy.
Reason reason(std::uint32_t code, int cause) {
    if (code == ERROR_SUCCESS) return Reason::None;
    return cause != 0 ? reasonOfCause(cause) : reasonOfCode(code);
}

Reason reason(const Trs232cerror& error) {
    const Reason r = reason(error.code, error.cause);
    // Only Missing is narrowed to NoPort; an empty path with any other reason keeps that reason.
    return r == Reason::Missing && error.path.empty() ? Reason::NoPort : r;
}

std::string advice(const Trs232cerror& error) {
    switch (reason(error)) {
    case Reason::None: return {};
    case Reason::NoPort: return "no port chosen";
    case Reason::Missing: return "no such device: is the adapter plugged in?";
    case Reason::Permission: return "permission denied: add your user to the dialout group";
    case Reason::Busy: return "in use by another program";
    case Reason::NotSerial: return "not a serial device";
    case Reason::Settings: return "the port refused the settings: try another speed";
    case Reason::Other: break;
    }
    return error.text;
}

std::string explanation(const Trs232cerror& error) {
    const std::string what = advice(error);
    // Without a path the advice stands alone, so the message gets no blank first line.
    if (what.empty() || error.path.empty()) return what;
    return error.path + "\n" + what;
}

}  // namespace quellix::openerror
