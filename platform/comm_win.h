// The communications and kernel-object services on Windows: the system's own,
// from <windows.h>, with one exception. Opening goes through the layer, as it
// does on the other systems: the port names the component and its users know
// (com1, COM12, \\.\COM3) are opened by the system's device name (\\.\COM1
// ...), which reaches ports above com9 too, and the layer records what a name
// opened and why an open failed (see lasterror.h), so that a failure can be
// put in words a user can act on.
#pragma once

#include <windows.h>

namespace quellix::comm {

// CreateFileA with the port map in front (portmap.h): the name is resolved,
// the target recorded for lasterror::openTarget(), and the system's
// CreateFileA opens the target. The system's last error is left as it set it.
// The component calls it by this name on every system; CreateFileA stays the
// system's own, for files that are no ports.
HANDLE openFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                HANDLE templateFile);

}  // namespace quellix::comm
