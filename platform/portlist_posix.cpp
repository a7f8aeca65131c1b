// On POSIX systems the port names lead to devices through the port map, and
// the adapters present are com1, com2, ... already: nothing more to list.
#include "platform/portlist.h"

namespace quellix::portlist {

std::vector<PresentPort> present() { return {}; }

}  // namespace quellix::portlist
