// What the window says about the port: why Start failed, under the message
// everyone knows, and what each port name opens now, in the port box's
// tooltips. A folder of the test's own stands in for /dev, so adapters are
// plugged in as udev would link them and nothing of the machine's is opened.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>
#include <string>

#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "platform/comm.h"
#include "platform/portmap.h"
#include "serial/rs232c.h"
#include "window_test_main.h"

using namespace quellix::comm;

namespace {

const QString kFirstLine = QStringLiteral("回線オープンエラー");
const QString kAdapter = QStringLiteral("usb-FTDI_FT232R_USB_UART_A1-if00-port0");

// Asks the port box for its tooltip where a user's pointer asks: over its
// text field.
QString hoverTip(QComboBox* box) {
    const QPoint at(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, box->lineEdit()->mapToGlobal(at));
    QApplication::sendEvent(box->lineEdit(), &help);
    QToolTip::hideText();
    return box->toolTip();
}

// Shows the tooltip a user's pointer would raise over the port box and keeps
// a picture of it, for the reader of the test output to see what the user
// sees.
bool saveHoverTip(QComboBox* box, const QString& file) {
    const QPoint at(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, box->lineEdit()->mapToGlobal(at));
    QApplication::sendEvent(box->lineEdit(), &help);
    bool saved = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) saved = w->grab().save(file);
    }
    QToolTip::hideText();
    return saved;
}

}  // namespace

class TmainOpenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dev;
    std::unique_ptr<Tmain> window;
    int beeps = 0;
    QStringList messages;

    QComboBox* ports() const { return control<QComboBox>(*window, "ComboBox1"); }

    // Plugs an adapter in as udev links it; returns the link, which is what
    // the port map gives.
    QString plug(const QString& name, const QString& target) const {
        const QString folder = dev->path() + QStringLiteral("/serial/by-id");
        QDir().mkpath(folder);
        const QString link = folder + QLatin1Char('/') + name;
        if (!QFile::link(target, link)) {
            qFatal("cannot link %s", qPrintable(link));
        }
        return link;
    }

private slots:
    void init() {
        dev = std::make_unique<QTemporaryDir>();
        QVERIFY(dev->isValid());
        quellix::portmap::setDeviceRoot(dev->path().toStdString());
        // Neither the developer's mapping nor their ports file.
        qunsetenv("QUELLIX_PORTS");
        qputenv("XDG_CONFIG_HOME", (dev->path() + QStringLiteral("/config")).toLocal8Bit());
        window = std::make_unique<Tmain>();
        beeps = 0;
        messages.clear();
        window->beep = [this] { ++beeps; };
        window->showOpenError = [this](const QString& text) { messages << text; };
    }

    void cleanup() {
        window.reset();
        quellix::portmap::setDeviceRoot("/dev");
        dev.reset();
    }

    void startFailureSaysWhichDeviceAndWhy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("advice");
        QTest::newRow("missing") << "ttyUSB9"
                                 << "no such device: is the adapter plugged in?";
        QTest::newRow("regular file") << "capture.bin"
                                      << "not a serial device";
        QTest::newRow("directory") << "folder"
                                   << "not a serial device";
    }

    void startFailureSaysWhichDeviceAndWhy() {
        QFETCH(QString, name);
        QFETCH(QString, advice);
        const QString path = dev->path() + QLatin1Char('/') + name;
        QDir().mkpath(dev->path() + QStringLiteral("/folder"));
        QFile file(dev->path() + QStringLiteral("/capture.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("QUELLIX_PORTS", ("com1=" + path).toLocal8Bit());

        window->Button2Click();
        QCOMPARE(beeps, 1);
        QCOMPARE(messages, QStringList{kFirstLine});
        QCOMPARE(window->openFailureReason().split(QLatin1Char('\n')), (QStringList{path, advice}));
        QVERIFY(control<QPushButton>(*window, "Button2")->isEnabled());
        QVERIFY(!window->rs232c().isopened());
    }

    // The real box: the first line as it always was, the reason below it.
    void theBoxShowsTheReasonBelowTheMessage() {
        const QString path = dev->path() + QStringLiteral("/ttyUSB9");
        qputenv("QUELLIX_PORTS", ("com1=" + path).toLocal8Bit());
        Tmain plain;
        plain.beep = [] {};
        QString shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &plain, [&] {
            auto* box = plain.findChild<QMessageBox*>();
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            poll.stop();
            shown = box->text() + QLatin1Char('\n') + box->informativeText();
            // A picture for people to look at; the comparisons below are the test.
            box->grab().save(QStringLiteral(QUELLIX_TEST_OUTPUT_DIR "/mainu_open_error.png"));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        plain.Button2Click();
        QCOMPARE(shown.split(QLatin1Char('\n')),
                 (QStringList{kFirstLine, path, QStringLiteral("no such device: is the adapter plugged in?")}));
    }

    // The name is looked up at Start, not when the window opened.
    void startFindsAnAdapterPluggedInAfterTheWindowOpened() {
        quellix::device::Simulator device{quellix::device::Config{}};
        const QString path = QString::fromStdString(device.start());
        plug(kAdapter, path);
        QCOMPARE(ports()->currentText(), QStringLiteral("com1"));
        window->Button2Click();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('|'))));
        QVERIFY(window->measuring());
        QCOMPARE(window->rs232c().lasterror().code, ERROR_SUCCESS);
        window->Button3Click();
        QVERIFY(!window->measuring());
    }

    // Nothing is opened here: only the port map is asked.
    void portBoxTooltipSaysWhatTheChosenNameOpensNow() {
        QCOMPARE(hoverTip(ports()), QStringLiteral("com1 → /dev/ttyS0 (default: no mapping, no adapter for it)"));
        const QString link = plug(kAdapter, QStringLiteral("/dev/null"));
        QCOMPARE(hoverTip(ports()), QStringLiteral("com1 → %1 (serial adapter present)").arg(link));
        QVERIFY(saveHoverTip(ports(), QStringLiteral(QUELLIX_TEST_OUTPUT_DIR "/mainu_port_tooltip.png")));
        qputenv("QUELLIX_PORTS", "com1=/dev/pts/77");
        QCOMPARE(hoverTip(ports()), QStringLiteral("com1 → /dev/pts/77 (QUELLIX_PORTS)"));
        ports()->setCurrentIndex(1);
        QCOMPARE(hoverTip(ports()), QStringLiteral("com2 → /dev/ttyS1 (default: no mapping, no adapter for it)"));
        ports()->setCurrentIndex(-1);  // no entry chosen: Start would open nothing
        QCOMPARE(hoverTip(ports()), QString());
    }

    void openListSaysWhatEachNameOpens() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString link = plug(kAdapter, QStringLiteral("/dev/null"));
        qputenv("QUELLIX_PORTS", "com2=/dev/pts/77");
        ports()->showPopup();
        QTRY_VERIFY(ports()->view()->isVisible());
        const QStringList expected{
            QStringLiteral("com1 → %1 (serial adapter present)").arg(link),
            QStringLiteral("com2 → /dev/pts/77 (QUELLIX_PORTS)"),
            QStringLiteral("com3 → /dev/ttyS2 (default: no mapping, no adapter for it)"),
            QStringLiteral("com4 → /dev/ttyS3 (default: no mapping, no adapter for it)"),
        };
        QStringList tips;
        for (int i = 0; i < ports()->count(); ++i) {
            tips << ports()->itemData(i, Qt::ToolTipRole).toString();
        }
        ports()->hidePopup();
        QCOMPARE(tips, expected);
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainOpenTest)
#include "mainu_open_test.moc"
