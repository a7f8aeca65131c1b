// The shortcuts are function keys: they type no character, so every key
// that does type one (Ctrl+R and Ctrl+T included, which type 0x12 and 0x14)
// still reaches the device from the terminal box. F6 to F8 are taken by
// neither the text boxes, the usual window managers nor Windows itself (F1
// help, F10 the system menu, F11 full screen).
#include "gui/qt/windowmenu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "core/windowsession.h"
#include "core/windowtexts.h"
#include "gui/qt/windowtrend.h"

namespace quellix {
namespace {

QAction* windowAction(QWidget& window, const char* name, const QString& text, const QKeySequence& keys) {
    auto* action = new QAction(text, &window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The menu is where the keys are learnt, whatever the desktop's habit.
    action->setShortcutVisibleInContextMenu(true);
    window.addAction(action);
    return action;
}

}  // namespace

WindowMenu::WindowMenu(QWidget& window, const WindowTrend& trend, const WindowSession& session)
    : window_(window),
      trendShown_(trend),
      session_(session),
      trend_(
          windowAction(window, "trendAction", QString::fromUtf8(windowtexts::kTrendEntry), QKeySequence(Qt::Key_F6))),
      record_(
          windowAction(window, "recordAction", QString::fromUtf8(windowtexts::kRecordEntry), QKeySequence(Qt::Key_F7))),
      stopRecord_(windowAction(window, "stopRecordAction", QString::fromUtf8(windowtexts::kStopRecordEntry),
                               QKeySequence(Qt::Key_F8))) {
    trend_->setCheckable(true);
    record_->setCheckable(true);
}

// The menu's check marks say what is active. The actions stay enabled for
// their shortcuts, which check for themselves; the menu greys out what would
// do nothing now.
void WindowMenu::update() {
    trend_->setChecked(trendShown_.shown());
    const bool recording = session_.recording();
    record_->setChecked(recording);
    record_->setText(recording ? QString::fromStdString(windowtexts::recordingEntry(
                                     QFileInfo(QString::fromStdString(session_.recordFile())).fileName().toStdString()))
                               : QString::fromUtf8(windowtexts::kRecordEntry));
}

void WindowMenu::exec(const QPoint& pos, bool measuring) {
    update();
    QMenu menu(&window_);
    menu.setObjectName(QStringLiteral("contextMenu"));
    menu.addAction(trend_);
    menu.addSeparator();
    menu.addAction(record_);
    menu.addAction(stopRecord_);
    record_->setEnabled(measuring && !session_.recording());
    stopRecord_->setEnabled(session_.recording());
    menu.exec(pos);
    record_->setEnabled(true);
    stopRecord_->setEnabled(true);
    update();
}

}  // namespace quellix
