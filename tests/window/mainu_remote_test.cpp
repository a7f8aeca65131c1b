// The window showing an instrument that quellix-log records and publishes
// on a private broker (mosquitto on a free loopback port), as a second
// bench would: the URL typed into the port box, the figures the recorder's
// rows carry, the lost device and the recorder's end in the caption, a
// broker restart that the view comes back from, and Stop.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "tests/support/broker.h"
#include "tests/tools/log_support.h"
#include "view/windowlayout.h"
#include "window_test_main.h"

namespace {

using namespace std::chrono_literals;
using quellix::test::CsvRow;

}  // namespace

class TmainRemoteTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    std::unique_ptr<quellix::test::PrivateBroker> broker;
    std::unique_ptr<quellix::device::Simulator> device;
    std::unique_ptr<quellix::test::LogProcess> recorder;
    std::unique_ptr<Tmain> window;

    std::string path(const char* name) const { return folder.filePath(QString::fromLatin1(name)).toStdString(); }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1/lab/tank1").arg(broker->port()); }
    QString shown(quellix::FieldRole role) const { return shownText(fieldControl(*window, role)); }

    // The recorder's last row with a reading; none while its file is
    // still empty (the recorder opens it before it writes the header).
    CsvRow lastReading() const {
        const std::string text = quellix::test::readFile(path("tank1.csv"));
        if (text.empty()) return {};
        const auto rows = quellix::test::readCsv(text);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (!it->at("reading").empty()) return *it;
        }
        return {};
    }
    // The window's figures as the recorder's row has them.
    bool figuresAre(const CsvRow& row) const {
        return !row.empty() && shown(quellix::FieldRole::Hex).toStdString() == row.at("hex") &&
               shown(quellix::FieldRole::Reading).toStdString() == row.at("reading") &&
               shown(quellix::FieldRole::Volts).toStdString() == row.at("volts") &&
               shown(quellix::FieldRole::Level).toStdString() == row.at("level");
    }

private slots:
    void init() {
        QVERIFY(folder.isValid());
        broker = std::make_unique<quellix::test::PrivateBroker>();
        quellix::device::Config config;
        config.link = path("tank1");
        device = std::make_unique<quellix::device::Simulator>(config);
        device->start();
        recorder = std::make_unique<quellix::test::LogProcess>(
            QUELLIX_LOG, folder.path().toStdString(),
            std::vector<std::string>{"--interval", "0.1", "--out", path("{name}.csv"), "--publish",
                                     "mqtt://127.0.0.1:" + std::to_string(broker->port()) + "/lab", "--port",
                                     "tank1=" + path("tank1")},
            std::vector<std::string>{});
        window = std::make_unique<Tmain>();
        window->show();
    }

    void cleanup() {
        window.reset();
        recorder.reset();
        device.reset();
        broker.reset();
    }

    void showsTheRecordersRowsThroughItsLossAndEndAndABrokerRestart() {
        QTRY_VERIFY_WITH_TIMEOUT(!lastReading().empty(), 20000);
        auto* port = control<QComboBox>(*window, "ComboBox1");
        port->lineEdit()->selectAll();
        QTest::keyClicks(port->lineEdit(), url());
        const auto startedAt = std::chrono::steady_clock::now();
        QTest::mouseClick(control<QPushButton>(*window, "Button2"), Qt::LeftButton);
        QVERIFY(window->measuring());
        QVERIFY(window->windowTitle().contains(QStringLiteral(" - view only: lab/tank1")));
        // The level's label has a figure before any line; the last line's box has none.
        QVERIFY(shown(quellix::FieldRole::LastLine).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!shown(quellix::FieldRole::LastLine).isEmpty(), 10000);
        qInfo("first reading shown %lld ms after Start",
              static_cast<long long>((std::chrono::steady_clock::now() - startedAt) / 1ms));
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowTitle().contains(QStringLiteral("connecting")), 5000);

        broker->stop();
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral("broker away")), 10000);
        broker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowTitle().contains(QStringLiteral("broker away")), 20000);
        const QString before = shown(quellix::FieldRole::LastLine);
        QTRY_VERIFY_WITH_TIMEOUT(shown(quellix::FieldRole::LastLine) != before, 10000);

        device.reset();  // unplugged: the recorder says its device is lost
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().endsWith(QStringLiteral(" - device lost")), 10000);

        recorder->signal(SIGTERM);
        QCOMPARE(recorder->exitStatus(20s), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral("recorder offline")), 10000);
        const CsvRow last = lastReading();
        QTRY_VERIFY_WITH_TIMEOUT(figuresAre(last), 10000);
        window->grab().save(QStringLiteral(QUELLIX_TEST_OUTPUT_DIR "/remote-window.png"));

        QTest::mouseClick(control<QPushButton>(*window, "Button3"), Qt::LeftButton);
        QVERIFY(!window->measuring());
        QCOMPARE(window->windowTitle().toStdString(), std::string(quellix::layout::kCaption));
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainRemoteTest)

#include "mainu_remote_test.moc"
