// The whole program: the main window, measuring at its fastest sampling rate
// on a port the harness names com1 (QUELLIX_PORTS), under whatever Qt
// platform the harness chose (offscreen). It takes the line-rate work, and
// the polling work, where the harness answers the window's own polls: the
// window counts no lines and stamps no times, so this driver reports just its
// own CPU time, and that of the window's thread, between "ready" and the
// harness's "stop" on standard input.
//
//     consumer-window rate|poll PORT COUNT
#include <QAbstractButton>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/harness/wire.h"
#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"
#include "serial/rs232c.h"

namespace {

void click(const Tmain& window, const char* name) {
    if (auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) button->click();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 || (std::strcmp(argv[1], "rate") != 0 && std::strcmp(argv[1], "poll") != 0)) {
        std::fputs("usage: consumer-window rate|poll PORT COUNT\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Tmain window;
    window.showOpenError = [](const QString& text) {
        std::fprintf(stderr, "consumer-window: %s\n", text.toLocal8Bit().constData());
        QApplication::exit(1);
    };
    window.show();
    harness::Tally tally;
    double mainCpu0 = 0;
    QTimer::singleShot(0, &window, [&] {
        click(window, "RadioGroup1Item0");  // 0.1 s
        click(window, "Button2");           // Start
    });
    // The work starts once the window has settled: its first drawing (fonts
    // loaded, every control painted) is start-up, not the cost of measuring.
    QTimer::singleShot(500, &window, [&] {
        if (!window.rs232c().isopened()) return;
        tally.ready();
        mainCpu0 = harness::threadCpuSeconds();
    });
    QSocketNotifier stop(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &window, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) < 0) return;
        stop.setEnabled(false);
        tally.finish();
        tally.mainCpu = harness::threadCpuSeconds() - mainCpu0;
        click(window, "Button3");  // Stop
        tally.report();
        window.close();
    });
    return QApplication::exec();
}
