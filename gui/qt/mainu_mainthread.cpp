#include "gui/qt/mainu_mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/thread.h"

namespace quellix {

MainThreadBridge::MainThreadBridge() {
    mainthread::adopt();
    // The hook runs on the queuing thread; posting an event is safe from any
    // thread, and the application object outlives this bridge.
    QCoreApplication* app = QCoreApplication::instance();
    mainthread::setWakeHook([app] {
        QMetaObject::invokeMethod(
            app, [] { mainthread::drain(); }, Qt::QueuedConnection);
    });
}

MainThreadBridge::~MainThreadBridge() {
    mainthread::setWakeHook({});
    // Whatever was queued after the last pass of the event loop still runs,
    // so no thread is left waiting for it.
    mainthread::drain();
}

}  // namespace quellix
