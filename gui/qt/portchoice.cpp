#include "gui/qt/portchoice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

#include <string>

#include "platform/portmap.h"
#include "publish/remotesource.h"
#include "view/windowtexts.h"

namespace quellix {
namespace {

// The port box's tooltips say what each name opens now: the box's own for the
// chosen entry, each entry's in the open list. What a name opens changes
// whenever an adapter is plugged in or a mapping edited, and finding out
// costs a directory listing, so it is found out just before a tooltip shows
// or the list opens, never on a timer.
class PortTips final : public QObject {
public:
    explicit PortTips(QComboBox* box) : QObject(box), box_(box), list_(box->view()) {
        box_->installEventFilter(this);
        list_->installEventFilter(this);
    }

protected:
    // A tooltip asked for over the box's text field reaches the box too, as
    // the field has none of its own.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::ToolTip) {
            const int chosen = box_->currentIndex();
            box_->setToolTip(chosen < 0 ? QString() : tipFor(box_->itemText(chosen)));
        } else if (watched == list_ && event->type() == QEvent::Show) {
            for (int i = 0; i < box_->count(); ++i) {
                box_->setItemData(i, tipFor(box_->itemText(i)), Qt::ToolTipRole);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QString tipFor(const QString& name) {
        const std::string port = name.toStdString();
        if (isRemoteName(port)) return QString::fromUtf8(windowtexts::kRemoteTip);
        return QString::fromStdString(portmap::describe(port, portmap::current(port)));
    }

    QComboBox* box_;
    QAbstractItemView* list_;
};

// Keeps the combo box's selected entry equal to the entry its text names
// (ignoring case), or no entry when the text names none. Selecting no entry
// clears the text, so the user's text is put back.
void followComboText(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index == box->currentIndex()) {
        return;
    }
    const int cursor = box->lineEdit()->cursorPosition();
    box->setCurrentIndex(index);
    box->setEditText(text);
    box->lineEdit()->setCursorPosition(cursor);
}

}  // namespace

void followTypedText(QComboBox* box) {
    box->setCompleter(nullptr);
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box,
                     [box](const QString& text) { followComboText(box, text); });
}

void describePorts(QComboBox* box) { new PortTips(box); /* owned by the box */ }

QString selectedText(const QComboBox* box) {
    const int index = box->currentIndex();
    return index < 0 ? QString() : box->itemText(index);
}

}  // namespace quellix
