// quellix-bench-remote: a remote instrument in the window, against a
// private broker (mosquitto on a free loopback port, its own configuration,
// stopped by its pid) and one quellix-log recording simulated instruments
// (quellix-sim processes) and publishing them.
//
//     quellix-bench-remote [--rounds N] [--seconds S] [--lab-seconds L] [--instruments K] [--only first|cost|lab]
//
// First reading: N times, the URL typed into a new window's port box and
// Start pressed; the time until the level field shows a figure (the
// recorder polls every 0.1 s, so up to 0.1 s of it is the wait for the
// next row).
//
// Cost per reading: the window viewing the remote instrument beside the
// window measuring a local simulated device, both at 0.1 s, S seconds
// each, taking turns for N rounds; this process's CPU time (every thread:
// the monitor's decoding, or the subscription's reading of the payload and
// decoding; the window's refreshes) per reading shown.
//
// The lab: K instruments, one window each in this process, for L seconds,
// the broker stopped and started again a third of the way in. Every 0.5 s
// each window's figures are compared with the recorder's row of the reply
// its last-line field shows (the reply's number leads the line, so the row
// is found in the recorder's CSV); at the end, with the recorder ended,
// each window's figures with its instrument's last row.
//
// Medians with the (min–max) spread, as Markdown tables.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/window/eventloop.h"
#include "gui/qt/mainu.h"
#include "gui/qt/mainu_fields.h"
#include "gui/qt/mainu_mainthread.h"
#include "tests/support/broker.h"
#include "tests/tools/log_support.h"

namespace {

using quellix::bench::processCpuSeconds;
using quellix::bench::serveEvents;

struct Options {
    int rounds = 5;
    int seconds = 20;
    int labSeconds = 600;
    int instruments = 8;
    std::string only;  // empty: every part
};

std::string spread(std::vector<double> values, const char* format) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char f[48];
    char text[96];
    std::snprintf(f, sizeof f, "%s (%s–%s)", format, format, format);
    std::snprintf(text, sizeof text, f, median, values.front(), values.back());
    return text;
}

QString bin(const char* program) { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + program; }

QString shown(const Tmain& window, quellix::FieldRole role) {
    const QWidget* w = window.findChild<QWidget*>(QString::fromLatin1(quellix::controlName(role)));
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
    return {};
}

void click(Tmain& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

void openRemote(Tmain& window, const QString& url) {
    auto* port = window.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    port->setEditText(url);
    click(window, "Button2");
}

// A lab in a temporary folder: the broker, K simulated devices, one
// recorder publishing them all under "lab".
class Lab {
public:
    explicit Lab(int instruments) {
        for (int i = 0; i < instruments; ++i) {
            const QString link = dir_.filePath(QStringLiteral("dev%1").arg(i));
            auto sim = std::make_unique<QProcess>();
            sim->start(bin("quellix-sim"), {QStringLiteral("--link"), link, QStringLiteral("--quiet")});
            sim->waitForStarted(5000);
            sims_.push_back(std::move(sim));
            args_ << QStringLiteral("--port") << QStringLiteral("tank%1=%2").arg(i).arg(link);
        }
        for (int i = 0; i < 100 && !QFile::exists(dir_.filePath(QStringLiteral("dev%1").arg(instruments - 1))); ++i)
            serveEvents(20);
        recorder_.setStandardOutputFile(QProcess::nullDevice());
        recorder_.setStandardErrorFile(dir_.filePath(QStringLiteral("recorder.err")));
        recorder_.start(bin("quellix-log"),
                        QStringList{QStringLiteral("--interval"), QStringLiteral("0.1"), QStringLiteral("--out"),
                                    dir_.filePath(QStringLiteral("{name}.csv")), QStringLiteral("--publish"),
                                    QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(broker_.port())} +
                            args_);
        recorder_.waitForStarted(5000);
        serveEvents(1500);
    }
    ~Lab() {
        endRecorder();
        for (auto& sim : sims_) {
            sim->terminate();
            sim->waitForFinished(3000);
        }
    }
    QString url(int i) const { return QStringLiteral("mqtt://127.0.0.1:%1/lab/tank%2").arg(broker_.port()).arg(i); }
    quellix::test::PrivateBroker& broker() { return broker_; }
    void endRecorder() {
        if (recorder_.state() == QProcess::NotRunning) return;
        recorder_.terminate();
        recorder_.waitForFinished(10000);
    }
    // The recorder's rows of instrument i by their line, which leads with
    // the reply's number.
    std::map<std::string, quellix::test::CsvRow> rows(int i) const {
        std::map<std::string, quellix::test::CsvRow> byLine;
        QFile file(dir_.filePath(QStringLiteral("tank%1.csv").arg(i)));
        const std::string text = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        if (text.empty()) return byLine;  // not yet written
        for (auto& row : quellix::test::readCsv(text)) {
            if (!row["reading"].empty()) byLine[row["line"]] = row;
        }
        return byLine;
    }

private:
    QTemporaryDir dir_;
    quellix::test::PrivateBroker broker_;
    std::vector<std::unique_ptr<QProcess>> sims_;
    QStringList args_;
    QProcess recorder_;
};

bool figuresAre(const Tmain& window, const quellix::test::CsvRow& row) {
    using quellix::FieldRole;
    const auto is = [&](FieldRole role, const char* column) {
        return shown(window, role).toStdString() == row.at(column);
    };
    return is(FieldRole::Hex, "hex") && is(FieldRole::Reading, "reading") && is(FieldRole::Volts, "volts") &&
           is(FieldRole::Level, "level");
}

void firstReading(Lab& lab, const Options& o) {
    std::vector<double> ms;
    for (int round = 0; round < o.rounds * 4; ++round) {
        Tmain window;
        window.show();
        QElapsedTimer clock;
        clock.start();
        openRemote(window, lab.url(0));
        while (shown(window, quellix::FieldRole::LastLine).isEmpty() && clock.elapsed() < 10000) serveEvents(1);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        click(window, "Button3");
    }
    std::printf("\n| first reading shown after Start, ms (%zu times) |\n|---|\n| %s |\n", ms.size(),
                spread(ms, "%.0f").c_str());
    std::fflush(stdout);
}

// One stretch of a window that measures: this process's CPU time per
// reading shown, in microseconds.
double costPerReading(Tmain& window, int seconds) {
    serveEvents(1000);
    const double before = processCpuSeconds();
    const auto readingsBefore = window.trend().stats(quellix::TrendStore::Clock::now(), std::chrono::hours(1)).readings;
    serveEvents(seconds * 1000);
    const auto readings =
        window.trend().stats(quellix::TrendStore::Clock::now(), std::chrono::hours(1)).readings - readingsBefore;
    return readings == 0 ? 0.0 : (processCpuSeconds() - before) * 1e6 / double(readings);
}

void cost(Lab& lab, const Options& o) {
    QTemporaryDir dir;
    QProcess sim;
    const QString link = dir.filePath(QStringLiteral("local"));
    sim.start(bin("quellix-sim"), {QStringLiteral("--link"), link, QStringLiteral("--quiet")});
    sim.waitForStarted(5000);
    serveEvents(500);
    qputenv("QUELLIX_PORTS", QByteArray("com1=") + link.toLocal8Bit());
    std::vector<double> local, remote;
    for (int round = 0; round < o.rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool isRemote = (k + round) % 2 == 1;
            Tmain window;
            window.show();
            click(window, "RadioGroup1Item0");
            if (isRemote) {
                openRemote(window, lab.url(0));
            } else {
                window.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
                click(window, "Button2");
            }
            (isRemote ? remote : local).push_back(costPerReading(window, o.seconds));
            std::fprintf(stderr, "round %d: %s %.0f µs a reading\n", round + 1, isRemote ? "remote" : "local",
                         (isRemote ? remote : local).back());
            click(window, "Button3");
        }
    }
    sim.terminate();
    sim.waitForFinished(3000);
    std::printf("\n| the window's CPU time per reading, µs (%d rounds of %d s, 0.1 s polling) | |\n|---|---|\n",
                o.rounds, o.seconds);
    std::printf("| a local device (quellix-sim on a pseudo-terminal) | %s |\n", spread(local, "%.0f").c_str());
    std::printf("| a remote instrument (through the broker) | %s |\n", spread(remote, "%.0f").c_str());
    std::fflush(stdout);
}

// Each window's figures against the recorder's row of the reply it shows.
struct Checked {
    long matched = 0;
    long differed = 0;
    long unknown = 0;  // the reply not (yet) in the recorder's file
};

void compare(const Lab& lab, const std::vector<std::unique_ptr<Tmain>>& windows, std::vector<Checked>& checked) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::string line = shown(*windows[i], quellix::FieldRole::LastLine).toStdString();
        if (line.empty()) continue;
        const auto rows = lab.rows(static_cast<int>(i));
        const auto row = rows.find(line);
        if (row == rows.end()) {
            ++checked[i].unknown;
        } else if (figuresAre(*windows[i], row->second)) {
            ++checked[i].matched;
        } else {
            ++checked[i].differed;
        }
    }
}

void labRun(const Options& o) {
    Lab lab(o.instruments);
    std::vector<std::unique_ptr<Tmain>> windows;
    for (int i = 0; i < o.instruments; ++i) {
        windows.push_back(std::make_unique<Tmain>());
        windows.back()->show();
        openRemote(*windows.back(), lab.url(i));
    }
    std::vector<Checked> checked(windows.size());
    QElapsedTimer clock;
    clock.start();
    bool restarted = false;
    while (clock.elapsed() < o.labSeconds * 1000LL) {
        serveEvents(500);
        if (!restarted && clock.elapsed() > o.labSeconds * 1000LL / 3) {
            lab.broker().stop();
            serveEvents(5000);
            lab.broker().start();
            restarted = true;
            std::fprintf(stderr, "the broker restarted at %lld s\n", static_cast<long long>(clock.elapsed() / 1000));
        }
        compare(lab, windows, checked);
    }
    lab.endRecorder();
    serveEvents(3000);
    std::printf(
        "\n| instrument | figures equal to the recorder's row | differing | reply not in its file yet | at the end |\n"
        "|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto rows = lab.rows(static_cast<int>(i));
        const auto last = std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::stod(a.second.at("elapsed_s")) < std::stod(b.second.at("elapsed_s"));
        });
        const bool atEnd = last != rows.end() && figuresAre(*windows[i], last->second);
        std::printf("| tank%zu | %ld | %ld | %ld | %s |\n", i, checked[i].matched, checked[i].differed,
                    checked[i].unknown, atEnd ? "equal to its last row" : "DIFFERENT from its last row");
    }
    std::printf(
        "\n%d instruments for %d s, the broker stopped for 5 s a third of the way in; "
        "a window's figures compared every 0.5 s\n",
        o.instruments, o.labSeconds);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) o.rounds = v;
        if (std::strcmp(argv[i], "--seconds") == 0) o.seconds = v;
        if (std::strcmp(argv[i], "--lab-seconds") == 0) o.labSeconds = v;
        if (std::strcmp(argv[i], "--instruments") == 0) o.instruments = v;
        if (std::strcmp(argv[i], "--only") == 0) o.only = argv[i + 1];
    }
    const auto part = [&o](const char* name) { return o.only.empty() || o.only == name; };
    if (part("first") || part("cost")) {
        Lab lab(1);
        if (part("first")) firstReading(lab, o);
        if (part("cost")) cost(lab, o);
    }
    if (part("lab")) labRun(o);
    return 0;
}
