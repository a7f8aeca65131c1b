/*
 * Rebuilds the title from the kept base and both flags at every change, so keepBase must run
 * before either setter for the stored text to show.
 */
#include "gui/qt/windowcaption.h"

#include <QWidget>

#include "core/windowtexts.h"

namespace quellix {

void WindowCaption::keepBase() { base_ = window_.windowTitle(); }

void WindowCaption::setRecording(bool recording) {
    recording_ = recording;
    show();
}

void WindowCaption::setDeviceLost(bool lost) {
    deviceLost_ = lost;
    show();
}

void WindowCaption::show() {
    window_.setWindowTitle(QString::fromStdString(windowtexts::caption(base_.toStdString(), recording_, deviceLost_)));
}

}  // namespace quellix
