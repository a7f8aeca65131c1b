// The soak programs' one option parser: what each program is given is what
// it runs with, and a mistyped run stops at once instead of soaking for half
// an hour with the wrong settings.
#include "tests/reliability/soak_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellix::test {
namespace {

// Takes the arguments by value so that the program's name can be put in front. The array has no
// closing null pointer, so the parser has to stay within the count it is given.
SoakOptions parse(std::vector<const char*> args, bool takesSettings) {
    // The parser starts at index 1; without this entry it would skip the first option's name and
    // read its value as a name.
    args.insert(args.begin(), "quellix-soak");
    SoakOptions defaults;
    if (takesSettings) defaults.settings = "stored.settings";
    return parseSoakOptions(static_cast<int>(args.size()), args.data(), defaults);
}

// An accepted command line with the whole result expected, so an option that disturbs another
// field fails the case too.
struct Given {
    const char* name;
    std::vector<const char*> args;
    bool takesSettings;
    double minutes;
    int phaseSeconds;
    std::string only;
    std::optional<std::string> settings;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Given; failures then show the case's name instead of raw bytes.
void PrintTo(const Given& g, std::ostream* os) { *os << g.name; }

class Accepted : public testing::TestWithParam<Given> {};

TEST_P(Accepted, GiveTheValuesOverTheDefaults) {
    const Given& g = GetParam();
    const SoakOptions o = parse(g.args, g.takesSettings);
    EXPECT_DOUBLE_EQ(o.minutes, g.minutes);
    EXPECT_EQ(o.phaseSeconds, g.phaseSeconds);
    EXPECT_EQ(o.only, g.only);
    // Compares presence as well as text: a program that takes no settings must get nullopt back,
    // not an empty string.
    EXPECT_EQ(o.settings, g.settings);
}

// The last case gives settings before minutes, so order does not matter, and leaves the phase
// length at its default of 60. The case names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(SoakOptions, Accepted,
                         testing::Values(Given{"None", {}, false, 30, 60, "", std::nullopt},
                                         Given{"NoneWithSettings", {}, true, 30, 60, "", "stored.settings"},
                                         Given{"Every",
                                               {"--minutes", "0.5", "--phase-seconds", "7", "--only", "junk"},
                                               false,
                                               0.5,
                                               7,
                                               "junk",
                                               std::nullopt},
                                         Given{"SettingsWhereTaken",
                                               {"--settings", "other.settings", "--minutes", "2"},
                                               true,
                                               2,
                                               60,
                                               "",
                                               "other.settings"}),
                         [](const testing::TestParamInfo<Given>& p) { return std::string(p.param.name); });

struct Refused {
    const char* name;
    std::vector<const char*> args;
    bool takesSettings;
};
void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class Refusals : public testing::TestWithParam<Refused> {};

// The parser's checks all throw this one type, so the test does not tell which of them refused.
TEST_P(Refusals, Throw) { EXPECT_THROW(parse(GetParam().args, GetParam().takesSettings), std::runtime_error); }

// "--only" is the fourth entry once the program's name is in front, so index 3 has no value after
// it. "0" and "-5" convert as numbers and fail only at the closing duration check; "-5" is taken
// as a value because pairs go by position, not by a leading dash.
INSTANTIATE_TEST_SUITE_P(SoakOptions, Refusals,
                         testing::Values(Refused{"UnknownOption", {"--hours", "1"}, true},
                                         Refused{"SettingsWhereNotTaken", {"--settings", "x"}, false},
                                         Refused{"LastOptionWithoutValue", {"--minutes", "1", "--only"}, true},
                                         Refused{"MinutesNotANumber", {"--minutes", "ten"}, false},
                                         Refused{"MinutesWithTrailingText", {"--minutes", "10m"}, false},
                                         Refused{"ZeroMinutes", {"--minutes", "0"}, false},
                                         Refused{"NegativePhase", {"--phase-seconds", "-5"}, false}),
                         [](const testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quellix::test
