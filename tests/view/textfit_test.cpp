// The fitting rule of the figures and boxes, on a font whose glyphs are as
// wide as their height times the face's stretch, so each case's answer can
// be worked out by hand.
#include "view/textfit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quellix::textfit::Face;
using quellix::textfit::fit;
using quellix::textfit::Limits;

struct Case {
    const char* name;
    int glyphs;  // characters of the text, each pixels * stretch / 200 wide
    int room;
    Face want;
};

class Fitting : public testing::TestWithParam<Case> {};

TEST_P(Fitting, TakesTheWidestFaceThatFits) {
    const Case& c = GetParam();
    int measured = 0;
    const auto advance = [&](Face f) {
        ++measured;
        return c.glyphs * f.pixels * f.stretch / 200;
    };
    const Face got = fit(advance, c.room, {100, 12}, Limits{70, 10});
    EXPECT_EQ(got.stretch, c.want.stretch);
    EXPECT_EQ(got.pixels, c.want.pixels);
    EXPECT_LT(measured, 40) << "fitting measures the text a few times, not once per step from the full face";
}

// 20 glyphs are 120 px at the full face: 100 % fits 120, 80 % fits 96, the
// narrowest 70 % takes 84, and smaller sizes at 70 % take 77 (11 px) and 70
// (10 px).
INSTANTIATE_TEST_SUITE_P(
    Table, Fitting,
    testing::Values(Case{"FitsAsItIs", 20, 120, {100, 12}}, Case{"CondensedJustEnough", 20, 96, {80, 12}},
                    Case{"CondensedToTheLimit", 20, 84, {70, 12}}, Case{"ThenSmaller", 20, 80, {70, 11}},
                    Case{"NeverPastTheLimits", 20, 10, {70, 10}}, Case{"NoRoomAtAll", 20, -5, {70, 10}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
