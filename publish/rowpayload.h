// A published row read back: the JSON object appendJsonObject writes (one
// P/NAME/reading payload, or one line of a JSON-lines file) into the Row it
// was written from, so a window shows a remote instrument's rows through the
// same code as its own device's.
//
// The figures' texts come back exactly as written: volts and level are JSON
// numbers whose text ("1.04E4", "0.0") is the display's, so they are taken
// from the number's own characters, never from a double printed again. The
// wall clock comes from epoch_ms alone (the "time" text is the recorder's
// local time, and a row without epoch_ms is refused); appendJsonObject of the
// row read gives the very bytes read, whatever the time zones.
#pragma once

#include <string>
#include <string_view>

#include "output/rows.h"

namespace quellix::publish {

// Reads one row's JSON object into row (name, when given, takes its "name"
// member, empty without one). False, with what is wrong in reason, when the
// text is not such an object: not JSON, not an object, a member of the wrong
// kind, an unknown status, no epoch_ms, a line or hex with a bad escape.
// Members it does not know are passed over. Never throws for any input.
bool parseRowPayload(std::string_view json, Row& row, std::string& reason, std::string* name = nullptr);

// The bytes appendEscaped wrote: "\\" as one backslash, "\xNN" as the byte
// NN; false for any other backslash.
bool unescapeBytes(std::string_view text, std::string& bytes);

}  // namespace quellix::publish
