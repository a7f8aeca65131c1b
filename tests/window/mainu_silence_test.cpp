// The window while its device falls silent or goes away: the result fields
// and the level figure turn grey when no line has come for the stale period,
// with a tooltip on the figure saying since when, and come back with the
// next line; Stop shows the last figures as usual; a failed write to the
// device puts "device lost" in the caption until Stop or the next line. The
// test plays the device on a pseudo-terminal, with a short stale period.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>

#include <memory>
#include <string_view>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "tests/support/pty.h"
#include "window_test_main.h"

namespace {

constexpr std::string_view kReply = "000001,00:00:0003FFV\r";
constexpr int kStaleMs = 300;
const QString kCaption = QStringLiteral("Quellix V0.15");
const QString kLostCaption = QStringLiteral("Quellix V0.15 - device lost");
const QStringList kResultFields{"Edit2", "Edit3", "Edit4", "Edit5", "Memo2", "Label7"};

// The colour a control draws its text in.
QColor textColour(const QWidget& control) {
    const bool label = qobject_cast<const QLabel*>(&control) != nullptr;
    return control.palette().color(QPalette::Active, label ? QPalette::WindowText : QPalette::Text);
}

// The darkest pixel a label paints: its text, as a label draws no frame.
int darkest(QWidget& label) {
    const QImage picture = label.grab().toImage();
    int found = 255;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            found = std::min(found, qGray(picture.pixel(x, y)));
        }
    }
    return found;
}

void clickItem(const QWidget& window, const char* name) {
    auto* item = control<QRadioButton>(window, name);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
}

}  // namespace

class TmainSilenceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<quellix::test::PtyPair> device;
    std::unique_ptr<Tmain> window;
    QMap<QString, QColor> normal;
    QMap<QString, QRect> places;

    QLabel* level() const { return control<QLabel>(*window, "Label7"); }
    QPushButton* button(const char* name) const { return control<QPushButton>(*window, name); }

    // The result fields whose text is not drawn in its usual colour.
    QStringList greyFields() const {
        QStringList grey;
        for (const QString& name : kResultFields) {
            if (textColour(*control<QWidget>(*window, name.toLatin1().constData())) != normal[name]) {
                grey << name;
            }
        }
        return grey;
    }

    void startMeasuring(const char* rate) {
        clickItem(*window, rate);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(window->measuring());
    }

    // The device sends one reply; returns once the window shows it.
    void reply() {
        control<QLineEdit>(*window, "Edit4")->clear();
        QVERIFY(device->write(kReply));
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
    }

    // Nothing moved, nothing was disabled, every text is still there.
    void checkFiguresKept() {
        for (const QString& name : kResultFields) {
            const QWidget* field = control<QWidget>(*window, name.toLatin1().constData());
            QVERIFY2(field->isEnabled(), qPrintable(name));
            QCOMPARE(field->geometry(), places[name]);
        }
        QCOMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QCOMPARE(level()->text(), QStringLiteral("110.6"));
    }

    // The time the tooltip names, which must lie between from and to.
    void checkTooltipTime(const QTime& from, const QTime& to) {
        const QString tip = level()->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("No reading since ")), qPrintable(tip));
        const QTime since = QTime::fromString(tip.mid(17), QStringLiteral("HH:mm:ss"));
        QVERIFY2(since.isValid(), qPrintable(tip));
        QVERIFY2(since >= QTime(from.hour(), from.minute(), from.second()) && since <= to, qPrintable(tip));
    }

private slots:
    void init() {
        device = std::make_unique<quellix::test::PtyPair>();
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->slavePath().c_str());
        window = std::make_unique<Tmain>();
        window->beep = [] {};
        window->showOpenError = [](const QString& text) { qFatal("open failed: %s", qPrintable(text)); };
        window->staleAfter = [](int) { return kStaleMs; };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        for (const QString& name : kResultFields) {
            const QWidget* field = control<QWidget>(*window, name.toLatin1().constData());
            normal[name] = textColour(*field);
        }
        // The places of the figures as a reading shows them.
        window->fields().setField(quellix::Field::Level, "110.6");
        QTRY_COMPARE(level()->text(), QStringLiteral("110.6"));
        for (const QString& name : kResultFields) {
            places[name] = control<QWidget>(*window, name.toLatin1().constData())->geometry();
        }
    }

    void cleanup() {
        window.reset();
        device.reset();
    }

    void staleRule_data() {
        QTest::addColumn<int>("sampling");
        QTest::addColumn<int>("stale");
        QTest::newRow("0.1s: a second at least") << 100 << 1000;
        QTest::newRow("1s") << 1000 << 2500;
        QTest::newRow("10s: by its own period") << 10000 << 25000;
    }

    void staleRule() {
        QFETCH(int, sampling);
        QFETCH(int, stale);
        QCOMPARE(Tmain::staleAfterDefault(sampling), stale);
    }

    void figuresTurnGreyInSilenceAndComeBackWithTheNextLine() {
        const int usualInk = darkest(*level());
        startMeasuring("RadioGroup1Item2");
        const QTime before = QTime::currentTime();
        reply();
        QElapsedTimer silence;
        silence.start();
        const QTime shown = QTime::currentTime();
        QCOMPARE(greyFields(), QStringList());
        QVERIFY(level()->toolTip().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(greyFields(), kResultFields, 5000);
        // Not before the stale period (the line's time is taken when it shows).
        QVERIFY2(silence.elapsed() >= kStaleMs - 100, qPrintable(QString::number(silence.elapsed())));
        QVERIFY2(darkest(*level()) >= usualInk + 60,
                 qPrintable(QStringLiteral("%1 against %2").arg(darkest(*level())).arg(usualInk)));
        checkTooltipTime(before, shown);
        checkFiguresKept();
        QVERIFY(window->measuring());

        reply();
        QCOMPARE(greyFields(), QStringList());
        QVERIFY(level()->toolTip().isEmpty());
        QCOMPARE(darkest(*level()), usualInk);
    }

    // A device that never answers: the silence counts from Start. After
    // Stop the figures are the last of a finished measurement and show as
    // usual, and stay so.
    void silenceCountsFromStartAndStopShowsTheFiguresAsUsual() {
        const QTime before = QTime::currentTime();
        startMeasuring("RadioGroup1Item2");
        const QTime started = QTime::currentTime();
        QTRY_COMPARE_WITH_TIMEOUT(greyFields(), kResultFields, 5000);
        checkTooltipTime(before, started);

        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QVERIFY(!window->measuring());
        QCOMPARE(greyFields(), QStringList());
        QVERIFY(level()->toolTip().isEmpty());
        QCOMPARE(level()->text(), QStringLiteral("110.6"));
        QTest::qWait(3 * kStaleMs);
        QCOMPARE(greyFields(), QStringList());
    }

    // Picking a faster rate judges the silence by the new period from then on.
    void stalePeriodFollowsTheSamplingRate() {
        window->staleAfter = [](int sampling) { return 3 * sampling; };
        startMeasuring("RadioGroup1Item2");
        reply();
        QTest::qWait(600);
        QCOMPARE(greyFields(), QStringList());  // 30 s at 10 s
        clickItem(*window, "RadioGroup1Item0");
        QTRY_COMPARE_WITH_TIMEOUT(greyFields(), kResultFields, 3000);  // 0.3 s at 0.1 s
    }

    // A steady device repeats every text line after line; each line still
    // counts, so its figures never look stale under the window's own rule.
    void steadyRepliesNeverLookStale() {
        quellix::device::Config config;  // delivered in pieces, as a USB adapter does
        config.delayMs = 1;
        config.signal.waveform = quellix::device::Waveform::Constant;
        config.signal.level = 0x03FF;
        quellix::device::Simulator simulator(config);
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + simulator.start().c_str());
        window = std::make_unique<Tmain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        startMeasuring("RadioGroup1Item0");
        QTRY_COMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 2500) {
            QCOMPARE(greyFields(), QStringList());
            QTest::qWait(50);
        }
        QCOMPARE(window->windowTitle(), kCaption);
        window.reset();
    }

    // The device hangs up: the polls fail, quietly, and the caption says so
    // until the next line or Stop. The measurement goes on meanwhile.
    void hangUpShowsDeviceLostUntilTheNextLineOrStop() {
        startMeasuring("RadioGroup1Item0");
        reply();
        QCOMPARE(window->windowTitle(), kCaption);
        device->hangup();
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), kLostCaption, 3000);
        QVERIFY(window->measuring());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(greyFields(), kResultFields, 5000);

        // A line, as the decoder writes it, clears the caption and the grey;
        // the next failed poll brings the caption back.
        quellix::MemorySource line{std::string(kReply)};
        quellix::receive(line, window->fields());
        QTRY_COMPARE(window->windowTitle(), kCaption);
        QCOMPARE(greyFields(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), kLostCaption, 3000);

        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QVERIFY(!window->measuring());
        QCOMPARE(window->windowTitle(), kCaption);
        QCOMPARE(greyFields(), QStringList());
        QTest::qWait(300);  // no more polls, so nothing brings it back
        QCOMPARE(window->windowTitle(), kCaption);
    }

    // A device polled every 10 s hangs up between two polls: nothing is
    // written, yet the monitor's failing waits say it has gone, and the
    // caption and the grey figures show it long before the next poll.
    void failingWaitsShowTheDeviceLostWithoutAnyWrite() {
        QElapsedTimer sinceRateChosen;  // the first poll is 10 s after it
        sinceRateChosen.start();
        startMeasuring("RadioGroup1Item2");
        reply();
        device->hangup();
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), kLostCaption, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(greyFields(), kResultFields, 5000);
        QVERIFY2(sinceRateChosen.elapsed() < 10000, "the lost device was only seen after a poll");
        QVERIFY(window->measuring());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(window->windowTitle(), kCaption);
        QCOMPARE(greyFields(), QStringList());
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainSilenceTest)
#include "mainu_silence_test.moc"
