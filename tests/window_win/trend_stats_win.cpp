// quellix.exe's trend window in this program: the figures beside the plot
// for the readings of the table the Qt window's test goes through
// (tests/support/trend_cases.h), read back from its controls, so both
// windows show the same statistics for the same readings.
//
//   quellix-trend-stats-test.exe
//
// Prints one line per failed check and, last, "N passed, M failed".
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/numfmt.h"
#include "core/trendstore.h"
#include "gui/win32/trendids_win.h"
#include "gui/win32/trendwindow_win.h"
#include "tests/support/readings_table.h"
#include "tests/support/trend_cases.h"
#include "tests/window_win/driver_win.h"

namespace {

using namespace std::chrono_literals;
using namespace quellix::test::driver;
namespace ids = quellix::win::trendids;

void checkCase(const quellix::test::TrendCase& c, HFONT font) {
    const auto now = quellix::TrendStore::Clock::now();
    quellix::TrendStore store(now - 10min);
    auto at = now - 5s;
    for (const float level : c.levels) {
        store.add(at, level);
        at += 100ms;
    }
    for (int i = 0; i < c.withoutReading; ++i) store.addWithoutReading(at);
    quellix::win::TrendWindow window(store, nullptr);
    if (!window.create(GetModuleHandleW(nullptr), L"Quellix - Trend", 96, font)) {
        check(false, std::string(c.name) + ": the trend window cannot be made");
        return;
    }
    window.redraw();
    const char sep = quellix::decimalSeparator();
    const std::string name(c.name);
    const auto expect = [&](int id, std::string_view want, const char* what) {
        const std::string shown = textOf(GetDlgItem(window.hwnd(), id));
        check(shown == quellix::test::withSeparator(want, sep),
              name + ": " + what + " shows '" + shown + "', not '" + std::string(want) + "'");
    };
    expect(ids::kLast, c.last, "last");
    expect(ids::kMin, c.min, "minimum");
    expect(ids::kMax, c.max, "maximum");
    expect(ids::kMean, c.mean, "mean");
    expect(ids::kStddev, c.stddev, "standard deviation");
    check(textOf(GetDlgItem(window.hwnd(), ids::kCounts)) == c.counts,
          name + ": counts '" + textOf(GetDlgItem(window.hwnd(), ids::kCounts)) + "'");
}

}  // namespace

int main() {
    quellix::reloadDecimalSeparator();
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const quellix::test::TrendCase& c : quellix::test::kTrendCases) checkCase(c, font);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
