// The window on the virtual null-modem pair, where the modem lines and an
// unplugged adapter can be seen: what the far end of the cable sees of Start
// and Stop, and Stop after the adapter went away.
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <chrono>

#include "gui/qt/mainu.h"
#include "platform/comm.h"
#include "serial/rs232c.h"
#include "tests/support/vnull.h"
#include "window_test_main.h"

using namespace quellix::comm;

namespace {

constexpr const char* kNear = "vnull4a";  // the window's end, mapped to com1
constexpr const char* kFar = "vnull4b";   // the device's end

// The far end of the cable, opened with the communications calls directly.
class FarEnd {
public:
    FarEnd()
        : handle_(CreateFileA(kFar, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr)) {}
    ~FarEnd() {
        if (open()) {
            CloseHandle(handle_);
        }
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    // DSR follows the window's DTR, CTS its RTS.
    DWORD lines() const {
        DWORD status = 0;
        GetCommModemStatus(handle_, &status);
        return status & (MS_DSR_ON | MS_CTS_ON);
    }

private:
    HANDLE handle_;
};

}  // namespace

class TmainLinesTest : public QObject {
    Q_OBJECT

private:
    QPushButton* button(const Tmain& window, const char* name) {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() { quellix::test::vnull::install(); }
    void init() { qputenv("QUELLIX_PORTS", QByteArray("com1=") + kNear); }

    void startRaisesDtrAndRtsAndStopReleasesThem() {
        Tmain window;
        window.showOpenError = [](const QString& text) { QFAIL(qPrintable(text)); };
        FarEnd far;
        QVERIFY(far.open());
        QCOMPARE(far.lines(), DWORD{0});

        QTest::mouseClick(button(window, "Button2"), Qt::LeftButton);
        QVERIFY(window.measuring());
        QCOMPARE(far.lines(), MS_DSR_ON | MS_CTS_ON);

        QTest::mouseClick(button(window, "Button3"), Qt::LeftButton);
        QVERIFY(!window.measuring());
        QCOMPARE(far.lines(), DWORD{0});
    }

    void stopStaysPromptAfterTheAdapterWentAway() {
        Tmain window;
        window.showOpenError = [](const QString& text) { QFAIL(qPrintable(text)); };
        FarEnd far;
        auto* fast = window.findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item0"));
        QTest::mouseClick(fast, Qt::LeftButton, {}, QPoint(6, fast->height() / 2));
        QTest::mouseClick(button(window, "Button2"), Qt::LeftButton);
        QVERIFY(window.measuring());

        QVERIFY(quellix::test::vnull::unplug(kNear));
        // A few polls fail; they are ignored, and nothing waits for the user.
        QTest::qWait(400);
        const auto before = std::chrono::steady_clock::now();
        QTest::mouseClick(button(window, "Button3"), Qt::LeftButton);
        QVERIFY(std::chrono::steady_clock::now() - before < std::chrono::seconds(3));
        QVERIFY(!window.measuring());
        QVERIFY(!window.rs232c().isopened());
        QVERIFY(!window.fields().readErrorWaiting());

        // Start again works once the adapter is back.
        QTest::mouseClick(button(window, "Button2"), Qt::LeftButton);
        QVERIFY(window.measuring());
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainLinesTest)
#include "mainu_lines_test.moc"
