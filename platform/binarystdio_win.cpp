#include "platform/binarystdio.h"

#include <fcntl.h>
#include <io.h>
#include <cstdio>

namespace quellix::tools {

// The C runtime opens them in text mode, which would end reading at the first
// Ctrl-Z byte, drop the CR that ends each reply and write every LF as CR LF.
void useBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace quellix::tools
