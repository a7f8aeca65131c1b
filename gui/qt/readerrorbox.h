// The read error message: shown without modality while the monitor waits
// for the user's answer, so the main window stays usable.
#pragma once

#include <QPointer>
#include <QString>
#include <utility>

class QMessageBox;
class QWidget;

namespace quellix {

class FieldModel;

class ReadErrorBox {
public:
    // parent: the window the box belongs to; model: whose monitor waits;
    // title: the box's caption.
    ReadErrorBox(QWidget& parent, FieldModel& model, QString title)
        : parent_(parent), model_(model), title_(std::move(title)) {}

    // Shows the box if the monitor waits and none shows yet.
    void show();
    // Closes the box, if shown, as if answered.
    void close();

private:
    QWidget& parent_;
    FieldModel& model_;
    QString title_;
    QPointer<QMessageBox> box_;
};

}  // namespace quellix
