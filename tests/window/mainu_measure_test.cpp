// The window measuring the simulated device on a pseudo-terminal, mapped to
// com1: Start and Stop, the polling, typed bytes, the decoded fields, closing
// while measuring, and Stop while a read error waits for the user.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/decoder.h"
#include "core/portsource.h"
#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "loggeddevice.h"
#include "platform/thread.h"
#include "serial/rs232c.h"
#include "window_test_main.h"

namespace {

using Device = quellix::test::LoggedDevice;

// The simulated device answering every poll with one reading.
quellix::device::Config constant(std::uint16_t reading, long speed = 19200,
                                 quellix::device::Delivery delivery = quellix::device::Delivery::Adapter) {
    quellix::device::Config config;
    config.speed = speed;
    config.delivery = delivery;
    // Delivered as the simulator delivers by default, like a USB adapter:
    // paced at the line speed and handed over in pieces on a 16 ms timer,
    // so most replies reach the window in more than one notification.
    config.delayMs = 1;
    config.signal.waveform = quellix::device::Waveform::Constant;
    config.signal.level = reading;
    return config;
}

// Clicks a sampling item on its round mark, the part that takes clicks.
void clickItem(const QWidget& window, const char* name) {
    auto* item = control<QRadioButton>(window, name);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
}

// The line settings the client end of the pseudo-terminal has now.
termios lineSettings(const std::string& path) {
    termios settings{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0) {
        qFatal("cannot read the line settings of %s", path.c_str());
    }
    ::close(fd);
    return settings;
}

// Reads through the component like the decoder's real source, but reports
// every read as failed.
class FailingReads final : public quellix::ByteSource {
public:
    explicit FailingReads(Trs232c& port) : source_(port) {}
    std::int32_t inqueuecount() override { return source_.inqueuecount(); }
    bool readchar(std::uint8_t& /*b*/) override {
        std::uint8_t lost = 0;
        source_.readchar(lost);
        return false;
    }

private:
    quellix::PortSource source_;
};

constexpr unsigned kPoll = 0x73;

}  // namespace

class TmainMeasureTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Device> device;
    std::unique_ptr<Tmain> window;
    QStringList messages;

    QPushButton* start() const { return control<QPushButton>(*window, "Button2"); }
    QPushButton* stop() const { return control<QPushButton>(*window, "Button3"); }

    void chooseSpeed(const QString& speed) {
        auto* speeds = control<QComboBox>(*window, "ComboBox2");
        speeds->setCurrentIndex(speeds->findText(speed));
        QCOMPARE(speeds->currentText(), speed);
    }

    void startMeasuring() {
        QTest::mouseClick(start(), Qt::LeftButton);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(',')));
        QVERIFY(window->measuring());
        QVERIFY(!start()->isEnabled());
        QVERIFY(stop()->isEnabled());
    }

private slots:
    void init() {
        if (!device) {
            device = std::make_unique<Device>(constant(0x03FF));
        }
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->path().c_str());
        window = std::make_unique<Tmain>();
        messages.clear();
        window->beep = [] {};
        window->showOpenError = [this](const QString& text) { messages << text; };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() {
        window.reset();
        device.reset();
    }

    void startOpensTheChosenSpeedWith8N1_data() {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("baud");
        QTest::newRow("2400") << "2400" << int(B2400);
        QTest::newRow("19200") << "19200" << int(B19200);
        QTest::newRow("57600") << "57600" << int(B57600);
    }

    void startOpensTheChosenSpeedWith8N1() {
        QFETCH(QString, speed);
        QFETCH(int, baud);
        chooseSpeed(speed);
        startMeasuring();
        const termios settings = lineSettings(device->path());
        QCOMPARE(int(cfgetospeed(&settings)), baud);
        QCOMPARE(int(cfgetispeed(&settings)), baud);
        QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(settings.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(0));
        QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(*window, "Memo1"));
    }

    void pollsFollowTheSamplingRateOnlyWhileMeasuring() {
        clickItem(*window, "RadioGroup1Item0");
        QCOMPARE(window->Timer1().interval(), 100);
        QTest::qWait(350);
        QCOMPARE(device->received(kPoll), 0);

        clickItem(*window, "RadioGroup1Item1");
        startMeasuring();
        QTest::qWait(500);
        const int slow = device->received(kPoll);
        QVERIFY2(slow <= 1, qPrintable(QString::number(slow)));

        // Picking 0.1 s while measuring speeds the polling up from then on.
        clickItem(*window, "RadioGroup1Item0");
        QTest::qWait(1200);
        QTest::mouseClick(stop(), Qt::LeftButton);
        // About twelve polls; the bounds leave room for a busy machine.
        const int polls = device->received(kPoll);
        QVERIFY2(polls - slow >= 4 && polls - slow <= 14, qPrintable(QString::number(polls - slow)));

        QTest::qWait(350);
        QCOMPARE(device->received(kPoll), polls);
    }

    void fieldsShowTheDecodedReading() {
        clickItem(*window, "RadioGroup1Item0");
        startMeasuring();
        QTRY_COMPARE(control<QLabel>(*window, "Label7")->text(), QStringLiteral("110.6"));
        QCOMPARE(control<QLineEdit>(*window, "Edit2")->text(), QStringLiteral("20"));
        QCOMPARE(control<QLineEdit>(*window, "Edit3")->text(), QStringLiteral("03FF"));
        QCOMPARE(control<QLineEdit>(*window, "Edit4")->text(), QStringLiteral("1023"));
        QCOMPARE(control<QLineEdit>(*window, "Edit5")->text(), QStringLiteral("5"));
        const QString line = control<QPlainTextEdit>(*window, "Memo2")->toPlainText();
        QCOMPARE(line.size(), 20);
        QCOMPARE(line.mid(15, 4), QStringLiteral("03FF"));
        QCOMPARE(control<QLabel>(*window, "Label7")->geometry().right() + 1, 326);

        // A picture for people to look at; the assertions above are the test.
        const QPixmap shot = window->grab();
        QCOMPARE(shot.size(), window->size());
        QVERIFY(shot.save(QStringLiteral(QUELLIX_TEST_OUTPUT_DIR "/mainu_measuring.png")));
    }

    // However the hardware hands the replies over (a USB adapter's 16 ms
    // timer, or byte by byte as a bare UART), at each speed, every figure the
    // window shows while polling every 0.1 s is a whole reply's.
    void everyReplyShowsWholeAsHardwareHandsItOver_data() {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("delivery");
        for (const char* speed : {"2400", "19200", "57600"}) {
            QTest::addRow("adapter %s", speed) << speed << int(quellix::device::Delivery::Adapter);
            QTest::addRow("byte by byte %s", speed) << speed << int(quellix::device::Delivery::Trickle);
        }
    }

    void everyReplyShowsWholeAsHardwareHandsItOver() {
        QFETCH(QString, speed);
        QFETCH(int, delivery);
        window.reset();
        device = std::make_unique<Device>(
            constant(0xFF0B, speed.toLong(), static_cast<quellix::device::Delivery>(delivery)));
        init();
        chooseSpeed(speed);
        clickItem(*window, "RadioGroup1Item0");
        startMeasuring();
        auto* reading = control<QLineEdit>(*window, "Edit4");
        QTRY_COMPARE(reading->text(), QStringLiteral("65291"));
        QStringList wrong;
        QSet<QString> lines;
        for (int sample = 0; sample < 20; ++sample) {
            QTest::qWait(100);
            const QString line = control<QPlainTextEdit>(*window, "Memo2")->toPlainText();
            lines.insert(line);
            const QString shown = control<QLineEdit>(*window, "Edit2")->text() + QLatin1Char(' ') + reading->text() +
                                  QLatin1Char(' ') + control<QLabel>(*window, "Label7")->text();
            if (shown != QStringLiteral("20 65291 1.224E4") || line.size() != 20) {
                wrong << shown + QStringLiteral(" [") + line + QLatin1Char(']');
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
        // The replies kept coming: each carries its poll number.
        QVERIFY2(lines.size() >= 10, qPrintable(QString::number(lines.size())));
    }

    void typedCharactersReachTheDeviceOnlyWhileMeasuring() {
        // A long interval keeps the log to the typed bytes.
        clickItem(*window, "RadioGroup1Item2");
        auto* terminal = control<QPlainTextEdit>(*window, "Memo1");
        startMeasuring();
        QTest::keyClicks(terminal, "a");
        QTRY_COMPARE(device->received('a'), 1);
        QCOMPARE(terminal->toPlainText(), QStringLiteral("a"));

        QTest::mouseClick(stop(), Qt::LeftButton);
        terminal->setFocus();
        QTest::keyClicks(terminal, "b");
        QCOMPARE(terminal->toPlainText(), QStringLiteral("ab"));
        startMeasuring();
        QTest::qWait(300);
        QCOMPARE(device->received('b'), 0);
        QCOMPARE(device->received('a'), 1);
    }

    void controlsWorkFromTheKeyboardAtFastSampling_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::newRow("Stop") << "Button3" << int(Qt::Key_Space);
        QTest::newRow("Close") << "Button1" << int(Qt::Key_Space);
        QTest::newRow("sampling group") << "RadioGroup1Item0" << int(Qt::Key_Down);
        QTest::newRow("port list") << "ComboBox1" << int(Qt::Key_Down);
    }

    // Replies every 100 ms name the terminal box the active control; a user
    // who has tabbed to another control keeps the focus through them, and
    // the key meant for that control works it instead of going to the device.
    void controlsWorkFromTheKeyboardAtFastSampling() {
        QFETCH(QString, name);
        QFETCH(int, key);
        clickItem(*window, "RadioGroup1Item0");
        startMeasuring();
        auto* target = control<QWidget>(*window, name.toLatin1().constData());
        target->setFocus(Qt::TabFocusReason);
        const int polls = device->received(kPoll);
        auto* lastLine = control<QPlainTextEdit>(*window, "Memo2");
        QTRY_VERIFY(!lastLine->toPlainText().isEmpty());
        QTRY_VERIFY(device->received(kPoll) >= polls + 8);
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key));
        if (name == QStringLiteral("Button3")) {
            QVERIFY(!window->measuring());
            QCOMPARE(QApplication::focusWidget(), control<QWidget>(*window, "Memo1"));
        } else if (name == QStringLiteral("Button1")) {
            QVERIFY(!window->isVisible());
            QVERIFY(!window->rs232c().isopened());
        } else if (name == QStringLiteral("RadioGroup1Item0")) {
            QVERIFY(control<QRadioButton>(*window, "RadioGroup1Item1")->isChecked());
            QCOMPARE(window->Timer1().interval(), 1000);
        } else {
            QCOMPARE(control<QComboBox>(*window, "ComboBox1")->currentText(), QStringLiteral("com2"));
            QVERIFY(target->hasFocus());
        }
        QCOMPARE(device->received(0x20), 0);
    }

    void stopThenStartReopensWithTheCurrentChoices() {
        chooseSpeed("19200");
        startMeasuring();
        QTest::mouseClick(stop(), Qt::LeftButton);
        QVERIFY(start()->isEnabled());
        QVERIFY(!stop()->isEnabled());
        QVERIFY(!window->rs232c().isopened());
        QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(*window, "Memo1"));

        chooseSpeed("38400");
        startMeasuring();
        const termios settings = lineSettings(device->path());
        QCOMPARE(int(cfgetospeed(&settings)), int(B38400));
    }

    void closingTheWindowWhileMeasuringReleasesThePort() {
        clickItem(*window, "RadioGroup1Item0");
        startMeasuring();
        QTRY_VERIFY(!control<QLineEdit>(*window, "Edit4")->text().isEmpty());
        Trs232c other(nullptr);
        other.portname = device->path();
        QVERIFY(!other.open());  // the window holds it

        QTest::mouseClick(control<QPushButton>(*window, "Button1"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QVERIFY(!window->rs232c().isopened());
        window.reset();
        QVERIFY(other.open());
        QVERIFY(other.close());
    }

    void stopOrCloseWhileAReadErrorIsUp_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Stop") << false;
        QTest::newRow("close the window") << true;
    }

    void stopOrCloseWhileAReadErrorIsUp() {
        QFETCH(bool, closeWindow);
        Tmain& w = *window;
        // Set before the port opens, so the monitor only ever sees this one.
        w.rs232c().OnRXCHAR = [&w](TObject*) {
            FailingReads source(w.rs232c());
            quellix::receive(source, w.fields());
        };
        clickItem(w, "RadioGroup1Item0");
        startMeasuring();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = w.findChild<QMessageBox*>(QStringLiteral("readErrorBox"))) != nullptr);
        QCOMPARE(box->text(), QStringLiteral("データ読込みエラー"));
        QVERIFY(w.fields().readErrorWaiting());

        const auto before = std::chrono::steady_clock::now();
        if (closeWindow) {
            QTest::mouseClick(control<QPushButton>(w, "Button1"), Qt::LeftButton);
            QVERIFY(!w.isVisible());
        } else {
            QTest::mouseClick(stop(), Qt::LeftButton);
            QVERIFY(start()->isEnabled());
        }
        // Generous: the point is that it returns at all.
        QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::seconds(5));
        QVERIFY(!w.rs232c().isopened());
        QTRY_VERIFY(w.findChild<QMessageBox*>(QStringLiteral("readErrorBox")) == nullptr);
        QVERIFY(!w.fields().readErrorWaiting());
    }

    void aSecondStopWhileStoppingDoesNothing() {
        Tmain& w = *window;
        std::atomic<bool> entered{false};
        std::atomic<bool> stopping{false};
        bool stillMeasuringAfterSecondStop = false;
        // The handler holds the monitor until Stop has begun, then hands a
        // second Stop to the window's thread, which serves it inside the
        // first Stop's wait for the monitor.
        w.rs232c().OnRXCHAR = [&](TObject*) {
            if (entered.exchange(true)) {
                return;
            }
            while (!stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            quellix::mainthread::synchronize([&] {
                w.Button3Click();
                stillMeasuringAfterSecondStop = w.measuring();
            });
        };
        clickItem(w, "RadioGroup1Item0");
        startMeasuring();
        QTRY_VERIFY(entered);
        stopping = true;
        QTest::mouseClick(stop(), Qt::LeftButton);
        QVERIFY(stillMeasuringAfterSecondStop);
        QVERIFY(!w.measuring());
        QVERIFY(!w.rs232c().isopened());
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainMeasureTest)
#include "mainu_measure_test.moc"
