// Where the trend window opens beside the main one, in plain pixels: the
// side it takes, made smaller when it must, and where no side has room.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "view/placement.h"

namespace quellix {

void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << r.left << "," << r.top << " " << r.width() << "x" << r.height();
}

}  // namespace quellix

namespace {

using quellix::PixelRect;
using quellix::PixelSize;

struct PlaceCase {
    const char* title;
    PixelRect main;
    PixelSize wanted, least;
    PixelRect screen;
    PixelRect want;
};

TEST(Placement, BesideTheMainWindowOnTheFirstSideWithRoom) {
    const PixelRect screen = PixelRect::sized(0, 0, 1920, 1080);
    const std::vector<PlaceCase> cases{
        {"Right",
         PixelRect::sized(100, 100, 700, 500),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(808, 100, 800, 450)},
        // Lined up with the top as far as the room allows.
        {"RightLowOnTheScreen",
         PixelRect::sized(100, 900, 700, 170),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(808, 630, 800, 450)},
        {"Left",
         PixelRect::sized(1100, 100, 700, 500),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(292, 100, 800, 450)},
        {"Below",
         PixelRect::sized(500, 0, 900, 500),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(500, 508, 800, 450)},
        // No side at full size: smaller on the side with the most room.
        {"Smaller",
         PixelRect::sized(500, 100, 900, 800),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(1408, 100, 512, 450)},
        // Not even the least fits: as small as allowed, covering the least
        // of the main window, here its bottom edge rather than its title bar.
        {"CoversTheLeast",
         PixelRect::sized(100, 50, 1720, 1000),
         {800, 450},
         {400, 300},
         screen,
         PixelRect::sized(100, 780, 800, 300)},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(quellix::placeBeside(c.main, c.wanted, c.least, c.screen), c.want) << c.title;
    }
}

TEST(Placement, AScreenThatDoesNotStartAtTheOrigin) {
    // A second monitor left of the first, and a taskbar above.
    const PixelRect screen = PixelRect::sized(-1280, 40, 1280, 984);
    const PixelRect got = quellix::placeBeside(PixelRect::sized(-1200, 100, 600, 400), {500, 400}, {300, 200}, screen);
    EXPECT_EQ(got, PixelRect::sized(-592, 100, 500, 400));
}

}  // namespace
