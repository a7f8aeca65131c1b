#include "platform/binarystdio.h"

namespace quellix::tools {

// POSIX streams carry bytes unchanged already.
void useBinaryStdio() {}

}  // namespace quellix::tools
