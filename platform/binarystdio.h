// Standard input and output as plain bytes: a capture is read and the rows
// are written exactly as they are, so the output is the same on every system.
#pragma once

namespace quellix::tools {

// Call before the first read or write. One file per system.
void useBinaryStdio();

}  // namespace quellix::tools
