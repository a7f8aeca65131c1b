/*
 * Shows one read error box at a time and tells the model once it is answered, which ends the wait.
 */
#include "gui/qt/readerrorbox.h"

#include <QMessageBox>

#include "core/fieldmodel.h"
#include "view/windowtexts.h"

namespace quellix {

void ReadErrorBox::show() {
    if (box_ || !model_.readErrorWaiting()) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title_, QString::fromUtf8(windowtexts::kReadError),
                                QMessageBox::Ok, &parent_);
    box->setObjectName(QStringLiteral("readErrorBox"));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the box also finishes it, so close() dismisses the error just as OK does.
    QObject::connect(box, &QMessageBox::finished, box, [this] { model_.dismissReadError(); });
    box_ = box;
    box->show();
}

void ReadErrorBox::close() {
    if (box_) {
        box_->close();
    }
}

}  // namespace quellix
