// The main window's caption: its stored text, and suffixes that say what the
// window does beyond showing figures, always in the same order, so both can
// show at once: "Quellix V0.15 - recording - device lost".
#pragma once

#include <QString>

class QWidget;

namespace quellix {

class WindowCaption {
public:
    explicit WindowCaption(QWidget& window) : window_(window) {}

    // Keeps the window's caption as created, the base of every suffix.
    void keepBase();
    const QString& base() const { return base_; }
    void setRecording(bool recording);
    void setDeviceLost(bool lost);

private:
    void show();

    QWidget& window_;
    QString base_;
    bool recording_ = false;
    bool deviceLost_ = false;
};

}  // namespace quellix
