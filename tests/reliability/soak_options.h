// The options both soak programs take, parsed in one place:
//
//   --minutes M  --phase-seconds S  --only PHASE  [--settings FILE]
//
// quellix-soak alone takes --settings (the component's stored settings).
#pragma once

#include <optional>
#include <string>

namespace quellix::test {

struct SoakOptions {
    double minutes = 30;
    int phaseSeconds = 60;
    std::string only;  // run this phase alone
    // The settings file's name; without a value the program takes no
    // --settings.
    std::optional<std::string> settings;
};

// Reads "--name value" pairs over the defaults given (settings set there when
// the program takes --settings). Throws std::runtime_error for an unknown
// option, an option without its value, a number that is not one, and a
// duration that is not positive.
SoakOptions parseSoakOptions(int argc, const char* const* argv, SoakOptions defaults);

}  // namespace quellix::test
