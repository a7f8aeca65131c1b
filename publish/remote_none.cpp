// A build without an MQTT library: no remote instruments, and a window that
// asks for one is told so by the empty opener.
#include "publish/remotesource.h"

namespace quellix {

RemoteOpener remoteOpener() { return {}; }

}  // namespace quellix
