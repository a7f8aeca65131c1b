// The trend window's figures beside the plot for the readings of the shared
// table (tests/support/trend_cases.h), which quellix.exe's trend window
// goes through too: both windows show the same statistics, written as the
// window writes its level.
#include <QLabel>
#include <QTest>

#include <chrono>
#include <string>

#include "core/numfmt.h"
#include "gui/qt/trendview.h"
#include "tests/support/readings_table.h"
#include "tests/support/trend_cases.h"
#include "window_test_main.h"

namespace {

using namespace std::chrono_literals;
using quellix::test::kTrendCases;

// Table figures are put into the current decimal separator, so the comparisons follow the locale
// the window writes with.
QString expected(std::string_view text) {
    return QString::fromStdString(quellix::test::withSeparator(text, quellix::decimalSeparator()));
}

}  // namespace

// Because Q_OBJECT stands in a .cpp file, the .moc include at the end has to stay.
class TrendStatsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the test by the _data suffix, so rename both together; the test runs
    // once per row.
    void figuresAsTheTableHasThem_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < static_cast<int>(kTrendCases.size()); ++i) {
            QTest::newRow(std::string(kTrendCases[static_cast<std::size_t>(i)].name).c_str()) << i;
        }
    }

    void figuresAsTheTableHasThem() {
        QFETCH(int, index);
        const quellix::test::TrendCase& c = kTrendCases[static_cast<std::size_t>(index)];
        const auto now = TrendWindow::Clock::now();
        quellix::TrendStore store(now - 10min);
        // Readings are 100 ms apart: three levels fall at 5.0, 4.9 and 4.8 s before now, and up to
        // 51 fit without passing now.
        auto at = now - 5s;
        for (const float level : c.levels) {
            store.add(at, level);
            at += 100ms;
        }
        // These share one time, a step after the last level, as at no longer advances.
        for (int i = 0; i < c.withoutReading; ++i) store.addWithoutReading(at);
        TrendWindow window(store, QStringLiteral("Quellix"));
        window.redraw();
        const auto shown = [&window](const char* name) { return control<QLabel>(window, name)->text(); };
        // QCOMPARE returns on a mismatch, so later figures of that row go unchecked.
        QCOMPARE(shown("trendLast"), expected(c.last));
        QCOMPARE(shown("trendMin"), expected(c.min));
        QCOMPARE(shown("trendMax"), expected(c.max));
        QCOMPARE(shown("trendMean"), expected(c.mean));
        QCOMPARE(shown("trendStddev"), expected(c.stddev));
        // Counts are compared without the separator change, and by explicit length rather than a
        // terminator.
        QCOMPARE(shown("trendCounts"), QString::fromUtf8(c.counts.data(), static_cast<qsizetype>(c.counts.size())));
    }
};

QUELLIX_WINDOW_TEST_MAIN(TrendStatsTest)
#include "trend_stats_test.moc"
