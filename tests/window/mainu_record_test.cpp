// Recording from the window against the simulated device: the rows are the
// replies the device sent and the readings the window decoded, matched to
// the polls; a file that cannot be written is told and nothing records; a
// write failing later stops the recording, keeps the whole rows and leaves
// the measurement running; Stop and closing the window end a recording; the
// caption shows a recording beside a lost device.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <csignal>
#include <map>
#include <memory>
#include <string>

#include "core/decoder.h"
#include "device/simulator.h"
#include "gui/qt/mainu.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/readings_table.h"
#include "tests/tools/log_support.h"
#include "window_test_main.h"

namespace {

using namespace std::chrono_literals;
using quellix::test::CsvRow;
using quellix::test::FileSizeLimit;

bool carriesReading(const CsvRow& row) {
    const std::string& status = row.at("status");
    return status == "ok" || status == "late" || status == "extra";
}

}  // namespace

class TmainRecordTest : public QObject {
    Q_OBJECT

private:
    quellix::test::DeviceLog log;
    std::unique_ptr<quellix::device::Simulator> device;
    std::unique_ptr<Tmain> window;
    QTemporaryDir folder;
    QString file;
    QStringList errors;

    QPushButton* button(const char* name) const { return control<QPushButton>(*window, name); }

    // Readings whose texts are worked out (the table), 0xD0B3 and 0x0001 in
    // turn: the long volts form and the level's exponent form.
    void startDevice(const quellix::device::Faults& faults = {}) {
        quellix::device::Config config;
        config.delayMs = 1;
        config.signal.waveform = quellix::device::Waveform::Square;
        config.signal.level = quellix::test::kSquareLevel;
        config.signal.amplitude = quellix::test::kSquareAmplitude;
        config.signal.period = 2;
        config.faults = faults;
        config.logSent = true;
        config.log = log.sink();
        device = std::make_unique<quellix::device::Simulator>(config);
        qputenv("QUELLIX_PORTS", QByteArray("com1=") + device->start().c_str());
    }

    void startMeasuring() {
        auto* fast = control<QRadioButton>(*window, "RadioGroup1Item0");
        QTest::mouseClick(fast, Qt::LeftButton, {}, QPoint(6, fast->height() / 2));
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(window->measuring());
    }

    std::vector<CsvRow> rows() const { return quellix::test::readCsv(quellix::test::readFile(file.toStdString())); }

    std::uint64_t trendReadings() { return window->trend().stats(quellix::TrendStore::Clock::now(), 60min).readings; }

    // Made after the device, so each test picks its faults.
    void openWindow() {
        window = std::make_unique<Tmain>();
        window->beep = [] {};
        window->showOpenError = [](const QString& text) { QFAIL(qPrintable(text)); };
        window->askRecordFile = [this](const QString& suggested) {
            // The suggestion names the date and time, as a CSV.
            const bool dated = QFileInfo(suggested).fileName().contains(
                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-")));
            return dated && suggested.endsWith(QStringLiteral(".csv")) ? file : QString();
        };
        window->showRecordError = [this](const QString& text) { errors << text; };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void init() {
        file = folder.filePath(QStringLiteral("rows.csv"));
        QFile::remove(file);
        errors.clear();
    }

    void cleanup() {
        window.reset();
        device.reset();
    }

    // Recording from the start of a measurement: every reply the device sent
    // is a row, in order, with the window's own figures, and the rows with a
    // reading are as many as the readings the window's trend took.
    void rowsAreTheRepliesAndTheDecodedReadings() {
        startDevice();
        openWindow();
        startMeasuring();
        window->startRecording();
        QVERIFY(window->recording());
        QTRY_VERIFY_WITH_TIMEOUT(log.replies().size() >= 25, 10000);
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QVERIFY(!window->recording());
        QTest::qWait(200);
        const auto sent = log.replies();
        const auto recorded = rows();
        QVERIFY(errors.isEmpty());
        std::map<std::uint32_t, std::string> byNumber;
        for (const auto& reply : sent) byNumber[reply.number] = reply.line;
        std::size_t withReading = 0;
        std::uint64_t poll = 0;
        for (const CsvRow& row : recorded) {
            QVERIFY2(carriesReading(row) || row.at("status") == "missing", row.at("status").c_str());
            QVERIFY(std::stoull(row.at("poll")) > poll);  // in the order of the polls
            poll = std::stoull(row.at("poll"));
            if (!carriesReading(row)) continue;
            ++withReading;
            const std::string& line = row.at("line");
            QCOMPARE(QString::fromStdString(line), QString::fromStdString(byNumber[quellix::test::replyNumber(line)]));
            const std::string hex = line.substr(15, 4);
            QCOMPARE(row.at("hex"), hex);
            const quellix::test::WorkedReading* worked = quellix::test::workedReading(hex);
            QVERIFY2(worked != nullptr, line.c_str());
            QCOMPARE(row.at("reading"), std::string(worked->reading));
            QCOMPARE(row.at("volts"), std::string(worked->volts));
            QCOMPARE(row.at("level"), std::string(worked->level));
        }
        QVERIFY(withReading + 1 >= sent.size());
        QCOMPARE(withReading, trendReadings());
    }

    void anUnwritableFileIsToldAndNothingRecords_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "missing/rows.csv"
                                        << "No such file or directory";
        QTest::newRow("a folder") << "."
                                  << "Is a directory";
        QTest::newRow("full disk") << "/dev/full"
                                   << "No space left on device";
    }

    void anUnwritableFileIsToldAndNothingRecords() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        startDevice();
        openWindow();
        const QString target = path.startsWith(QLatin1Char('/')) ? path : folder.filePath(path);
        window->askRecordFile = [&target](const QString&) { return target; };
        startMeasuring();
        window->startRecording();
        QVERIFY(!window->recording());
        QCOMPARE(errors,
                 QStringList{QStringLiteral("The recording cannot start: cannot write %1: %2.").arg(target, reason)});
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15"));
        QVERIFY(window->measuring());
    }

    // The disk fills while recording: the recording stops with a message,
    // the file keeps its whole rows, and the measurement goes on.
    void aWriteFailingLaterStopsTheRecording() {
        startDevice();
        openWindow();
        startMeasuring();
        {
            FileSizeLimit limit(1500);
            window->startRecording();
            QVERIFY(window->recording());
            QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        }
        QVERIFY(!window->recording());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front(), QStringLiteral("The recording has stopped: cannot write %1: File too large. "
                                                "The rows written before are kept in %1.")
                                     .arg(file));
        const auto recorded = rows();
        QVERIFY(recorded.size() >= 5);
        QVERIFY(QFileInfo(file).size() < 1500);
        QVERIFY(window->measuring());
        const auto before = trendReadings();
        QTRY_VERIFY(trendReadings() > before + 3);
        QCOMPARE(rows().size(), recorded.size());
    }

    // Stop ends a recording with the measurement; closing the window ends
    // one too, and each leaves its file whole.
    void stopAndClosingTheWindowEndARecording() {
        startDevice();
        openWindow();
        startMeasuring();
        window->startRecording();
        QTRY_VERIFY(rows().size() >= 3);
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QVERIFY(!window->recording());
        const auto stopped = rows().size();
        QTest::qWait(300);
        QCOMPARE(rows().size(), stopped);

        file = folder.filePath(QStringLiteral("second.csv"));
        startMeasuring();
        window->startRecording();
        QVERIFY(window->recording());
        QTRY_VERIFY(rows().size() >= 3);
        window->close();
        QVERIFY(!window->recording());
        const auto closed = rows().size();
        window.reset();
        QCOMPARE(rows().size(), closed);
        QCOMPARE(rows().front().at("poll"), "1");
    }

    // The device hangs up while recording: the caption shows both, the
    // polls that could not go out are one time away in the file, and the
    // caption loses each suffix with its cause.
    void aLostDeviceWhileRecording() {
        quellix::device::Faults faults;
        faults.hangupAfter = 10;
        faults.hangupPauseMs = 600000;
        startDevice(faults);
        openWindow();
        startMeasuring();
        window->startRecording();
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Quellix V0.15 - recording - device lost"),
                                  5000);
        // The caption turns at the first failed wait; the file's gap begins
        // with the first poll that cannot go out, a poll interval later.
        QTRY_VERIFY_WITH_TIMEOUT(window->recordingAway(), 5000);
        window->stopRecording();
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15 - device lost"));
        const auto recorded = rows();
        QVERIFY(!recorded.empty());
        QCOMPARE(recorded.back().at("status"), "gap");
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(window->windowTitle(), QStringLiteral("Quellix V0.15"));
    }
};

QUELLIX_WINDOW_TEST_MAIN(TmainRecordTest)
#include "mainu_record_test.moc"
