/*
 * Turns a command line into SoakOptions by walking it in name and value pairs and overwriting the
 * caller's defaults. Numeric values go through one strict converter. The durations are checked
 * once, after the last pair, so a repeated option counts with its last value.
 */
#include "tests/reliability/soak_options.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace quellix::test {
namespace {

// The whole text as a number, or a refusal naming the option.
template <class Number, class Convert>
Number number(std::string_view option, const std::string& text, Convert convert) {
    std::size_t used = 0;
    Number value{};
    try {
        value = convert(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod and stoi stop at the first character they cannot use, so "10m" gives used 2 against
    // size 3 and is refused.
    if (used == 0 || used != text.size())
        throw std::runtime_error(std::string(option) + " takes a number, not " + text);
    return value;
}

}  // namespace

SoakOptions parseSoakOptions(int argc, const char* const* argv, SoakOptions defaults) {
    SoakOptions o = std::move(defaults);
    for (int i = 1; i < argc; i += 2) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("no value for " + std::string(name));
        const std::string value = argv[i + 1];
        if (name == "--minutes") {
            o.minutes =
                number<double>(name, value, [](const std::string& t, std::size_t* n) { return std::stod(t, n); });
        } else if (name == "--phase-seconds") {
            o.phaseSeconds =
                number<int>(name, value, [](const std::string& t, std::size_t* n) { return std::stoi(t, n); });
        } else if (name == "--only") {
            o.only = value;
        } else if (name == "--settings" && o.settings) {
            // Reached only when the defaults hold a settings value; otherwise the name falls
            // through to the unknown-option refusal.
            o.settings = value;
        } else {
            throw std::runtime_error("unknown option " + std::string(name));
        }
    }
    // The negated comparison also refuses NaN, which stod accepts.
    if (!(o.minutes > 0) || o.phaseSeconds <= 0) throw std::runtime_error("durations must be positive");
    return o;
}

}  // namespace quellix::test
