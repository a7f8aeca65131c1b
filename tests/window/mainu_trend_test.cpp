// The main window's context menu and shortcuts, and the trend window: the
// menu says what is active and shows the keys, the shortcuts work from the
// terminal box without sending anything to the device while every key that
// types a character (control characters included) still reaches it, no
// control of the main window moves, the trend opens beside the main window
// and stays where the user puts it, it opens and closes at any time while
// measuring, lines without a reading are drawn as gaps, and pause, clear and
// the picture do what they say.
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "gui/qt/placement.h"
#include "gui/qt/trendview.h"
#include "loggeddevice.h"
#include "window_test_main.h"

namespace {

using namespace std::chrono_literals;

using Device = quellix::test::LoggedDevice;

// The simulated device drawing a sine, answering at once.
quellix::device::Config sine() {
    quellix::device::Config config;
    config.delayMs = 1;
    config.signal.waveform = quellix::device::Waveform::Sine;
    return config;
}

struct MenuItem {
    QString text;
    bool checked;
    bool enabled;
    QString keys;  // as the menu shows them, empty when it shows none
};

// Opens the context menu as a right click on target at pos does, and
// returns its entries as shown, or none when no menu came up; the menu is
// closed again.
std::optional<QList<MenuItem>> contextMenu(QWidget* target, QPoint pos) {
    QList<MenuItem> items;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        seen = true;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                items.append({action->text(), action->isChecked(), action->isEnabled(),
                              action->isShortcutVisibleInContextMenu() ? action->shortcut().toString() : QString()});
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    if (!seen) return std::nullopt;
    return items;
}

// Where every control of the window is, with its tab order. The level
// figure's width follows its text, with its right edge fixed.
QStringList layoutOf(const QWidget& window) {
    QStringList places;
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->objectName().isEmpty() && !child->isWindow()) {
            QRect r = child->geometry();
            if (child->objectName() == QStringLiteral("Label7")) r.setLeft(r.right());
            places << QStringLiteral("%1 %2,%3 %4x%5 %6")
                          .arg(child->objectName())
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(child->isVisible());
        }
    }
    QWidget* w = window.nextInFocusChain();
    for (int i = 0; i < 40 && w != &window; ++i, w = w->nextInFocusChain()) places << w->objectName();
    places << QStringLiteral("size %1x%2").arg(window.width()).arg(window.height());
    return places;
}

// Whether the chart view draws the series' colour near (x seconds, level).
bool drawsNear(QChartView* view, double x, double level) {
    QChart* chart = view->chart();
    auto* series = qobject_cast<QLineSeries*>(chart->series().first());
    const QPoint at = view->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(x, level), series)));
    const QImage picture = view->viewport()->grab().toImage();
    const QColor pen = series->pen().color();
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = picture.pixelColor(at + QPoint(dx, dy));
            if (std::abs(c.red() - pen.red()) + std::abs(c.green() - pen.green()) + std::abs(c.blue() - pen.blue()) <
                90) {
                return true;
            }
        }
    }
    return false;
}

// A window manager frames a window some time after it is shown, and moves
// it some time after it is asked to; offscreen both happen at once.
bool underManager() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

void waitForManager() {
    if (underManager()) QTest::qWait(500);
}

// A window whose frame is known is where the manager put it.
void waitForFrame(const QWidget& window) {
    if (!underManager()) return;
    for (int i = 0; i < 60 && window.frameGeometry() == window.geometry(); ++i) QTest::qWait(50);
    waitForManager();
}

}  // namespace

class TmainTrendTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Device> device;
    std::unique_ptr<Tmain> window;
    QTemporaryDir folder;
    QStringList recordErrors;

    QPushButton* button(const char* name) const { return control<QPushButton>(*window, name); }
    QString recordFile() const { return folder.filePath(QStringLiteral("rows.csv")); }

    void startMeasuring() {
        auto* fast = control<QRadioButton>(*window, "RadioGroup1Item0");
        QTest::mouseClick(fast, Qt::LeftButton, {}, QPoint(6, fast->height() / 2));
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(window->measuring());
    }

    // A key pressed in the terminal box, carrying the text a keyboard gives
    // it (Ctrl+T types 0x14); QTest would give a control key its letter.
    void typeInTerminal(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        auto* terminal = control<QPlainTextEdit>(*window, "Memo1");
        terminal->setFocus();
        QTest::sendKeyEvent(QTest::Press, terminal, key, text, modifiers);
        QTest::sendKeyEvent(QTest::Release, terminal, key, text, modifiers);
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void init() {
        device = std::make_unique<Device>(sine());
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->path().c_str());
        window = std::make_unique<Tmain>();
        window->beep = [] {};
        window->showOpenError = [](const QString& text) { QFAIL(qPrintable(text)); };
        recordErrors.clear();
        window->askRecordFile = [this](const QString&) { return recordFile(); };
        window->showRecordError = [this](const QString& text) { recordErrors << text; };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        window.reset();
        device.reset();
    }

    void contextMenuSaysWhatIsActive_data() {
        QTest::addColumn<bool>("trend");
        QTest::addColumn<bool>("measure");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("recordText");
        QTest::newRow("idle") << false << false << false << "Record to file…";
        QTest::newRow("trend shown") << true << false << false << "Record to file…";
        QTest::newRow("measuring") << false << true << false << "Record to file…";
        QTest::newRow("recording") << true << true << true << "Recording to rows.csv";
    }

    // A right click on the level figure or on the background brings up the
    // same menu; its check marks say what is active, and what would do
    // nothing now is greyed out.
    void contextMenuSaysWhatIsActive() {
        QFETCH(bool, trend);
        QFETCH(bool, measure);
        QFETCH(bool, record);
        QFETCH(QString, recordText);
        if (trend) window->showTrend(true);
        if (measure) startMeasuring();
        if (record) window->startRecording();
        QCOMPARE(window->recording(), record);
        auto* level = control<QWidget>(*window, "Label7");
        for (const auto& [target, pos] : {std::pair{level, QPoint(level->width() / 2, level->height() / 2)},
                                          std::pair{static_cast<QWidget*>(window.get()), QPoint(390, 290)}}) {
            QCOMPARE(target->childAt(pos), nullptr);
            const std::optional<QList<MenuItem>> menu = contextMenu(target, pos);
            QVERIFY2(menu, "no context menu came up");
            const QList<MenuItem>& items = *menu;
            QCOMPARE(items.size(), 3);
            QCOMPARE(items[0].text, QStringLiteral("Trend window"));
            QCOMPARE(items[0].keys, QStringLiteral("F6"));
            QCOMPARE(items[1].keys, QStringLiteral("F7"));
            QCOMPARE(items[2].keys, QStringLiteral("F8"));
            QCOMPARE(items[0].checked, trend);
            QVERIFY(items[0].enabled);
            QCOMPARE(items[1].text, recordText);
            QCOMPARE(items[1].checked, record);
            QCOMPARE(items[1].enabled, measure && !record);
            QCOMPARE(items[2].text, QStringLiteral("Stop recording"));
            QCOMPARE(items[2].enabled, record);
        }
        QCOMPARE(window->windowTitle(),
                 record ? QStringLiteral("Quellix V0.15 - recording") : QStringLiteral("Quellix V0.15"));
    }

    // The shortcuts act from the terminal box, where the user usually is,
    // and the keys are not typed to the device.
    void shortcutsWorkFromTheTerminalBox() {
        startMeasuring();
        typeInTerminal(Qt::Key_F6, Qt::NoModifier);
        QVERIFY(window->trendWindow() != nullptr);
        QTRY_VERIFY(window->trendWindow()->isVisible());
        QVERIFY(window->trendAction()->isChecked());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        typeInTerminal(Qt::Key_F6, Qt::NoModifier);
        QTRY_VERIFY(!window->trendWindow()->isVisible());
        QVERIFY(!window->trendAction()->isChecked());

        typeInTerminal(Qt::Key_F7, Qt::NoModifier);
        QVERIFY(window->recording());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15 - recording"));
        typeInTerminal(Qt::Key_F8, Qt::NoModifier);
        QVERIFY(!window->recording());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15"));
        QTest::qWait(300);
        QVERIFY(device->received(0x73) > 0);
        // Only polls reached the device.
        int others = 0;
        for (unsigned b = 0; b < 0x100; ++b) others += b == 0x73 ? 0 : device->received(b);
        QCOMPARE(others, 0);
        QCOMPARE(control<QPlainTextEdit>(*window, "Memo1")->toPlainText(), QString());
    }

    // Control characters typed while measuring are the user's to send: each
    // reaches the device once, and none opens a dialog, a recording or the
    // trend.
    void controlCharactersReachTheDevice() {
        bool asked = false;
        window->askRecordFile = [&asked](const QString&) {
            asked = true;
            return QString();
        };
        startMeasuring();
        typeInTerminal(Qt::Key_R, Qt::ControlModifier, QStringLiteral("\x12"));
        typeInTerminal(Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
        typeInTerminal(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x12"));
        QTRY_COMPARE(device->received(0x12), 2);
        QTRY_COMPARE(device->received(0x14), 1);
        QVERIFY(!asked);
        QVERIFY(!window->recording());
        QVERIFY(window->trendWindow() == nullptr);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window->measuring());
    }

    // Recording needs a measurement: while idle the shortcut only beeps.
    void recordingWhileIdleOnlyBeeps() {
        int beeps = 0;
        window->beep = [&beeps] { ++beeps; };
        bool asked = false;
        window->askRecordFile = [&asked](const QString&) {
            asked = true;
            return QString();
        };
        typeInTerminal(Qt::Key_F7, Qt::NoModifier);
        QCOMPARE(beeps, 1);
        QVERIFY(!asked);
        QVERIFY(!window->recording());
    }

    // The trend, the menu and a recording leave every control where the
    // window's description puts it, in the same tab order, at the same size.
    void controlsStayPut() {
        const QStringList before = layoutOf(*window);
        startMeasuring();
        window->showTrend(true);
        window->startRecording();
        QVERIFY(window->recording());
        QVERIFY2(contextMenu(window.get(), QPoint(390, 290)), "no context menu came up");
        QTest::qWait(300);
        QCOMPARE(layoutOf(*window), before);
    }

    // Opening and closing the trend while replies come in, then leaving it
    // open: it shows what the window showed, and closing the main window
    // with the trend still open ends cleanly.
    void trendOpensAndClosesWhileMeasuring() {
        startMeasuring();
        for (int i = 0; i < 8; ++i) {
            window->showTrend(true);
            QTest::qWait(60 + 40 * (i % 3));
            window->showTrend(false);
            QTest::qWait(30);
        }
        window->showTrend(true);
        TrendWindow* trend = window->trendWindow();
        QVERIFY(trend->isVisible());
        QTRY_VERIFY(window->trend().stats(TrendWindow::Clock::now(), 1min).readings >= 10);
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QTest::qWait(300);
        trend->redraw();
        QCOMPARE(control<QLabel>(*trend, "trendLast")->text(), control<QLabel>(*window, "Label7")->text());
        QVERIFY(trend->redraws() > 1);
        window->showTrend(true);
        window->close();
        window.reset();
    }

    void placedBesideTheMainWindow_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QRect>("keptClear");  // of main, always
        const QRect stored(536, 361, 412, 316);
        const QSize trend(796, 451);
        QTest::newRow("right, where it fits")
            << QRect(0, 0, 1920, 1080) << stored << trend << QSize(400, 300) << QRect(956, 361, 796, 451) << stored;
        QTest::newRow("left, main near the right edge")
            << QRect(0, 0, 1920, 1080) << QRect(1400, 100, 412, 316) << trend << QSize(400, 300)
            << QRect(596, 100, 796, 451) << QRect(1400, 100, 412, 316);
        QTest::newRow("second screen, right")
            << QRect(1920, 0, 2560, 1440) << QRect(2000, 200, 412, 316) << trend << QSize(400, 300)
            << QRect(2420, 200, 796, 451) << QRect(2000, 200, 412, 316);
        QTest::newRow("1280x1024: smaller, where most room is")
            << QRect(0, 0, 1280, 1024) << stored << trend << QSize(400, 300) << QRect(484, 0, 796, 353) << stored;
        QTest::newRow("800x600, main partly off the screen")
            << QRect(0, 0, 800, 600) << stored << trend << QSize(400, 300) << QRect(4, 0, 796, 353) << stored;
        // Framed by a window manager (a 20-row title bar), the trend needs
        // 373 rows at least and no side has them. Above, it would take 12
        // rows of the title bar and hide the caption ("device lost");
        // below, it takes the main window's bottom 26 rows, empty below the
        // buttons, and no control.
        QTest::newRow("1280x1024 framed: the empty bottom rows, not the caption")
            << QRect(0, 0, 1280, 1024) << stored << QSize(782, 445) << QSize(632, 373) << QRect(498, 651, 782, 373)
            << QRect(545, 389, 394, 257);
        // Unframed; the controls end 265 rows down, the trend covers the
        // main window's bottom 48 rows.
        QTest::newRow("no room: covers least")
            << QRect(0, 0, 1024, 768) << QRect(100, 100, 412, 316) << trend << QSize(700, 400)
            << QRect(100, 368, 796, 400) << QRect(108, 108, 396, 258);
    }

    // The trend window goes right of the main window where it fits, else
    // where it covers nothing, made smaller if need be, and only where even
    // that is impossible over the main window, as little of it as can be and
    // none of its controls; always on the screen.
    void placedBesideTheMainWindow() {
        QFETCH(QRect, screen);
        QFETCH(QRect, main);
        QFETCH(QSize, wanted);
        QFETCH(QSize, least);
        QFETCH(QRect, expected);
        QFETCH(QRect, keptClear);
        const QRect place = quellix::placeBeside(main, wanted, least, screen);
        QCOMPARE(place, expected);
        QVERIFY(screen.contains(place));
        QVERIFY(!place.intersects(keptClear));
    }

    // The trend window opens beside the main window, over none of it, and
    // stays where the user moves it when hidden and shown again. Offscreen
    // the window places itself; under a window manager (tests/window/
    // under-openbox) the frames are the manager's and come late.
    void trendOpensBesideAndKeepsTheUsersPlace() {
        waitForFrame(*window);
        typeInTerminal(Qt::Key_F6, Qt::NoModifier);
        TrendWindow* trend = window->trendWindow();
        QVERIFY(trend != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(trend));
        waitForFrame(*trend);
        QVERIFY2(!trend->frameGeometry().intersects(window->frameGeometry()),
                 qPrintable(QStringLiteral("trend %1,%2 %3x%4 over the main window at %5,%6 %7x%8")
                                .arg(trend->frameGeometry().x())
                                .arg(trend->frameGeometry().y())
                                .arg(trend->frameGeometry().width())
                                .arg(trend->frameGeometry().height())
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY(screen.contains(trend->frameGeometry()));
        // Where there is room, right beside it at the same height.
        if (screen.right() - window->frameGeometry().right() > trend->frameGeometry().width() + quellix::kBesideGap) {
            QCOMPARE(trend->frameGeometry().left(), window->frameGeometry().right() + 1 + quellix::kBesideGap);
            QCOMPARE(trend->frameGeometry().top(), window->frameGeometry().top());
        }

        const QPoint usersPlace = trend->pos() + QPoint(-30, 20);
        trend->move(usersPlace);
        QTRY_COMPARE(trend->pos(), usersPlace);
        waitForManager();
        window->showTrend(false);
        QTRY_VERIFY(!trend->isVisible());
        window->showTrend(true);
        QVERIFY(QTest::qWaitForWindowExposed(trend));
        waitForFrame(*trend);
        QTRY_COMPARE(trend->pos(), usersPlace);
    }

    void linesWithoutAReadingAreGaps_data() {
        QTest::addColumn<bool>("lineWithoutReading");
        QTest::newRow("a line without a reading") << true;
        QTest::newRow("readings only") << false;
    }

    // A level that stays at 0 dBm for a minute, with a line that carries no
    // reading 35 s ago and no line at all for the ten seconds after it: the
    // plot breaks at that line; without it the readings are joined.
    void linesWithoutAReadingAreGaps() {
        QFETCH(bool, lineWithoutReading);
        const auto now = TrendWindow::Clock::now();
        quellix::TrendStore store(now - 2min);
        for (auto at = now - 60s; at < now - 35s; at += 100ms) store.add(at, 0.0F);
        if (lineWithoutReading) store.addWithoutReading(now - 35s);
        for (auto at = now - 25s; at < now; at += 100ms) store.add(at, 0.0F);
        TrendWindow trend(store, QStringLiteral("Quellix V0.15"));
        trend.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trend));
        trend.setFixedAxis(true, -10.0, 10.0);
        trend.setPaused(true);
        QCOMPARE(trend.windowTitle(), QStringLiteral("Quellix V0.15 - Trend"));
        QVERIFY(drawsNear(trend.chartView(), -45.0, 0.0));
        QVERIFY(drawsNear(trend.chartView(), -10.0, 0.0));
        QCOMPARE(drawsNear(trend.chartView(), -30.0, 0.0), !lineWithoutReading);
        QVERIFY(!drawsNear(trend.chartView(), -30.0, 8.0));  // nothing stray elsewhere
    }

    // The statistics of the span chosen in the span list, each beside its
    // own name; the axes follow the span and the readings; the fixed-axis
    // boxes take the user's range, refuse one the wrong way round, and
    // fitting comes back when asked for. Four readings in the last minute
    // (10, 20, 30, 40 dBm), a line without one, and a reading of 100 dBm
    // five minutes ago; the test is over long before the first of the four
    // leaves the shortest span.
    void statisticsSpanAndFixedAxisThroughTheControls() {
        const auto now = TrendWindow::Clock::now();
        quellix::TrendStore store(now - 10min);
        store.add(now - 5min, 100.0F);
        store.add(now - 40s, 10.0F);
        store.add(now - 30s, 20.0F);
        store.add(now - 20s, 30.0F);
        store.add(now - 10s, 40.0F);
        store.addWithoutReading(now - 5s);
        TrendWindow trend(store, QStringLiteral("Quellix V0.15"));
        trend.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trend));

        // The figure shown beside each name.
        const auto figures = [&trend] {
            QStringList shown;
            auto* last = control<QLabel>(trend, "trendLast");
            auto* form = qobject_cast<QFormLayout*>(last->parentWidget()->layout());
            for (const char* name : {"trendLast", "trendMin", "trendMax", "trendMean", "trendStddev"}) {
                auto* figure = control<QLabel>(trend, name);
                auto* label = form != nullptr ? qobject_cast<QLabel*>(form->labelForField(figure)) : nullptr;
                shown << (label != nullptr ? label->text() : QStringLiteral("?")) + QLatin1Char(' ') + figure->text();
            }
            shown << control<QLabel>(trend, "trendCounts")->text();
            return shown;
        };
        QChart* chart = trend.chartView()->chart();
        auto* time = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first());
        auto* level = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
        QVERIFY(time != nullptr && level != nullptr);
        const auto levelRange = [level] { return QPair<double, double>(level->min(), level->max()); };

        // Mean 25, spread sqrt(125); the axis: 10 to 40 with a margin of 3,
        // in steps of 10.
        QCOMPARE(figures(), (QStringList{"Last 40.0", "Minimum 10.0", "Maximum 40.0", "Mean 25.0",
                                         "Std. deviation 11.2", "4 readings, 1 lines without"}));
        QCOMPARE(time->min(), -60.0);
        QVERIFY(time->titleText().startsWith(QStringLiteral("seconds before ")));
        QCOMPARE(levelRange(), (QPair<double, double>(0.0, 50.0)));

        // The next span, chosen from the list with the keyboard: mean 40,
        // spread sqrt(1000), in minutes; 10 to 100 with a margin of 9, in
        // steps of 20.
        auto* spans = control<QComboBox>(trend, "trendSpan");
        spans->setFocus();
        QTest::keyClick(spans, Qt::Key_Down);
        QCOMPARE(spans->currentText(), QStringLiteral("10 min"));
        QCOMPARE(figures(), (QStringList{"Last 40.0", "Minimum 10.0", "Maximum 100.0", "Mean 40.0",
                                         "Std. deviation 31.6", "5 readings, 1 lines without"}));
        QCOMPARE(time->min(), -10.0);
        QVERIFY(time->titleText().startsWith(QStringLiteral("minutes before ")));
        QCOMPARE(levelRange(), (QPair<double, double>(0.0, 120.0)));

        // A fixed axis: the boxes start from the range shown and take what
        // the user types.
        auto* fit = control<QCheckBox>(trend, "trendAutoAxis");
        auto* low = control<QDoubleSpinBox>(trend, "trendAxisLow");
        auto* high = control<QDoubleSpinBox>(trend, "trendAxisHigh");
        QVERIFY(!low->isEnabled() && !high->isEnabled());
        QTest::mouseClick(fit, Qt::LeftButton, {}, QPoint(6, fit->height() / 2));
        QVERIFY(!fit->isChecked());
        QVERIFY(low->isEnabled() && high->isEnabled());
        QCOMPARE(low->value(), 0.0);
        QCOMPARE(high->value(), 120.0);
        const auto type = [](QDoubleSpinBox* box, const QString& text) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Enter);
        };
        type(low, QStringLiteral("-20"));
        type(high, QStringLiteral("60"));
        QCOMPARE(levelRange(), (QPair<double, double>(-20.0, 60.0)));
        // New readings do not move a fixed axis.
        store.add(TrendWindow::Clock::now(), 500.0F);
        trend.redraw();
        QCOMPARE(levelRange(), (QPair<double, double>(-20.0, 60.0)));
        // A low end above the high one is not taken: typing 80 gives 8 on
        // the way, which is.
        type(low, QStringLiteral("80"));
        QCOMPARE(low->value(), 80.0);
        QCOMPARE(levelRange(), (QPair<double, double>(8.0, 60.0)));
        type(low, QStringLiteral("-40"));
        QCOMPARE(levelRange(), (QPair<double, double>(-40.0, 60.0)));

        // Fitting again: the range that holds the span's readings, 100 and
        // 500 now among them (margin 49: -39 to 549, steps of 100).
        QTest::mouseClick(fit, Qt::LeftButton, {}, QPoint(6, fit->height() / 2));
        QVERIFY(fit->isChecked());
        QVERIFY(!low->isEnabled() && !high->isEnabled());
        QCOMPARE(levelRange(), (QPair<double, double>(-100.0, 600.0)));
    }

    // Paused, the view and its figures stay as they were while readings keep
    // coming into the store; clear forgets them; the picture is a PNG of the
    // window, and a file that cannot be written is told.
    void pauseClearAndPicture() {
        startMeasuring();
        window->showTrend(true);
        TrendWindow* trend = window->trendWindow();
        QTRY_VERIFY(window->trend().stats(TrendWindow::Clock::now(), 1min).readings >= 3);
        QTest::mouseClick(control<QPushButton>(*trend, "trendPause"), Qt::LeftButton);
        QVERIFY(trend->paused());
        const QString counts = control<QLabel>(*trend, "trendCounts")->text();
        const auto version = window->trend().version();
        const auto redraws = trend->redraws();
        QTest::qWait(500);
        QVERIFY(window->trend().version() != version);
        QCOMPARE(trend->redraws(), redraws);
        QCOMPARE(control<QLabel>(*trend, "trendCounts")->text(), counts);
        QTest::mouseClick(control<QPushButton>(*trend, "trendPause"), Qt::LeftButton);
        QVERIFY(!trend->paused());
        QTRY_VERIFY(trend->redraws() > redraws);

        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QTest::qWait(200);
        QTest::mouseClick(control<QPushButton>(*trend, "trendClear"), Qt::LeftButton);
        QCOMPARE(control<QLabel>(*trend, "trendCounts")->text(), QStringLiteral("0 readings, 0 lines without"));
        QCOMPARE(control<QLabel>(*trend, "trendLast")->text(), QStringLiteral("_"));

        const QString picture = folder.filePath(QStringLiteral("trend.png"));
        QStringList errors;
        trend->showError = [&errors](const QString& text) { errors << text; };
        trend->askPictureFile = [&picture](const QString& suggested) {
            return suggested.endsWith(QStringLiteral(".png")) ? picture : QString();
        };
        QTest::mouseClick(control<QPushButton>(*trend, "trendSave"), Qt::LeftButton);
        QCOMPARE(QImage(picture).size(), trend->size() * trend->devicePixelRatio());
        trend->askPictureFile = [](const QString&) { return QStringLiteral("/nonexistent/trend.png"); };
        QTest::mouseClick(control<QPushButton>(*trend, "trendSave"), Qt::LeftButton);
        QCOMPARE(errors, QStringList{QStringLiteral("The picture cannot be saved to /nonexistent/trend.png.")});
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainTrendTest)
#include "mainu_trend_test.moc"
