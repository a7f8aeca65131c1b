#include "gui/qt/windowcaption.h"

#include <QWidget>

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
    QString caption = base_;
    if (recording_) caption += QStringLiteral(" - recording");
    if (deviceLost_) caption += QStringLiteral(" - device lost");
    window_.setWindowTitle(caption);
}

}  // namespace quellix
