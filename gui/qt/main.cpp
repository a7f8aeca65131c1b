// The program's entry: the application object, the main window, the loop.
#include <QApplication>

#include "gui/qt/mainu.h"
#include "gui/qt/mainu_mainthread.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(Tmain::applicationTitle());
    const quellix::MainThreadBridge bridge;
    Tmain main;
    main.show();
    return QApplication::exec();
}
