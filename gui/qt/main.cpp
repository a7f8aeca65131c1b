// The program's entry: the application object, the main window, the loop.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"
#include "quellix_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: quellix [QT-OPTION]...\n"
    "Opens the window that polls a level-measuring instrument over a serial line\n"
    "and shows its readings (quellix(1)). Besides the Qt toolkit's own options\n"
    "(-platform NAME, -style NAME, ...) it takes:\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

// --help and --version are answered before the toolkit starts, so they work
// without a display. Returns the exit status, or -1 to open the window.
int answeredAtOnce(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quellix %s\n", quellix::kVersion);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const int status = answeredAtOnce(argc, argv); status >= 0) return status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Tmain main;
    main.show();
    return QApplication::exec();
}
