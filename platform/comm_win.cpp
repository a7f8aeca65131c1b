// The layer's open on Windows; every other service of comm.h is the system's.
#include "platform/comm.h"

#include <string>

#include "platform/lasterror.h"
#include "platform/portmap.h"

namespace quellix::comm {

// The name is resolved at each open, as on the other systems. The target is
// recorded before the system opens it, and the recording keeps the last
// error, so the caller reads the open's own failure.
HANDLE openFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                HANDLE templateFile) {
    const std::string target = name ? portmap::resolve(name) : std::string();
    lasterror::setOpenTarget(target);
    return ::CreateFileA(target.c_str(), access, share, security, creation, flags, templateFile);
}

}  // namespace quellix::comm
