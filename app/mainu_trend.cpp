// The main window's functions beyond its stored description: the trend
// window and recording to a file, reached through the window's context menu
// and keyboard shortcuts so that no control of the window moves.
//
// The shortcuts are function keys: they type no character, so every key
// that does type one (Ctrl+R and Ctrl+T included, which type 0x12 and 0x14)
// still reaches the device from the terminal box. F6 to F8 are taken by
// neither the text boxes, the usual window managers nor Windows itself (F1
// help, F10 the system menu, F11 full screen).
#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include <chrono>

#include "app/mainu.h"
#include "app/placement.h"
#include "app/trendview.h"
#include "serial/rs232c.h"

namespace {

// How often a recording settles polls whose replies are overdue; the
// recorder waits a second for a late reply, so more often would find nothing.
constexpr int kRecordTickMs = 1000;

QAction* windowAction(QWidget* window, const char* name, const QString& text, const QKeySequence& keys) {
    auto* action = new QAction(text, window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // The menu is where the keys are learnt, whatever the desktop's habit.
    action->setShortcutVisibleInContextMenu(true);
    window->addAction(action);
    return action;
}

}  // namespace

void Tmain::setupExtras() {
    askRecordFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Record to file"), suggested,
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    };
    showRecordError = [this](const QString& text) { QMessageBox::warning(this, applicationTitle(), text); };
    trendAction_ = windowAction(this, "trendAction", QStringLiteral("Trend window"), QKeySequence(Qt::Key_F6));
    trendAction_->setCheckable(true);
    connect(trendAction_, &QAction::triggered, this, &Tmain::showTrend);
    recordAction_ = windowAction(this, "recordAction", QStringLiteral("Record to file…"), QKeySequence(Qt::Key_F7));
    recordAction_->setCheckable(true);
    connect(recordAction_, &QAction::triggered, this, [this] { startRecording(); });
    stopRecordAction_ =
        windowAction(this, "stopRecordAction", QStringLiteral("Stop recording"), QKeySequence(Qt::Key_F8));
    connect(stopRecordAction_, &QAction::triggered, this, &Tmain::stopRecording);
    recordTick_.setInterval(kRecordTickMs);
    recordTick_.setTimerType(Qt::CoarseTimer);
    connect(&recordTick_, &QTimer::timeout, this, [this] { recording_.tick(); });
    updateExtras();
}

// The menu's check marks say what is active. The actions stay enabled for
// their shortcuts, which check for themselves; the menu greys out what would
// do nothing now.
void Tmain::updateExtras() {
    const bool shown = trendWindow_ && trendWindow_->isVisible();
    trendAction_->setChecked(shown);
    recordAction_->setChecked(recording());
    recordAction_->setText(recording() ? QStringLiteral("Recording to %1").arg(QFileInfo(recordFile_).fileName())
                                       : QStringLiteral("Record to file…"));
}

void Tmain::contextMenuEvent(QContextMenuEvent* event) {
    updateExtras();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("contextMenu"));
    menu.addAction(trendAction_);
    menu.addSeparator();
    menu.addAction(recordAction_);
    menu.addAction(stopRecordAction_);
    recordAction_->setEnabled(measuring() && !recording());
    stopRecordAction_->setEnabled(recording());
    menu.exec(event->globalPos());
    recordAction_->setEnabled(true);
    stopRecordAction_->setEnabled(true);
    updateExtras();
    event->accept();
}

// The caption's suffixes say what the window does beyond showing figures,
// always in the same order, so both can show at once: "Quellix V0.15 -
// recording - device lost".
void Tmain::updateCaption() {
    QString caption = caption_;
    if (recording()) caption += QStringLiteral(" - recording");
    if (deviceLost_) caption += QStringLiteral(" - device lost");
    setWindowTitle(caption);
}

void Tmain::showTrend(bool shown) {
    if (shown && !trendWindow_) {
        trendWindow_ = std::make_unique<TrendWindow>(trend_, caption_);
        trendWindow_->addAction(trendAction_);
        trendWindow_->addAction(recordAction_);
        trendWindow_->addAction(stopRecordAction_);
        connect(trendWindow_.get(), &TrendWindow::shownChanged, trendAction_, &QAction::setChecked);
        placeTrend();
    }
    if (trendWindow_) {
        trendWindow_->setVisible(shown);
        if (shown) {
            trendWindow_->raise();
            trendWindow_->activateWindow();
        }
    }
    updateExtras();
}

// Once, when the trend window is made: beside this window on its screen, so
// that the figures and the terminal box stay in view. From then on the trend
// window stays wherever the user puts it, hidden and shown again included.
// Its frame is not known before it is shown; the window manager frames it as
// it framed this one.
void Tmain::placeTrend() {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QSize least = trendWindow_->minimumSizeHint().expandedTo(trendWindow_->minimumSize());
    const QRect place =
        quellix::placeBeside(outer, trendWindow_->size() + frame, least + frame, screen()->availableGeometry());
    trendWindow_->resize(place.size() - frame);
    trendWindow_->move(place.topLeft());
}

// The readings the monitor completed since the last refresh go into the
// trend. A reading long after the one before (a silence, a stop) or after
// readings lost on the way is not joined to it.
void Tmain::takeReadings() {
    if (readings_.take(taken_) > 0) trend_.breakLine();
    const auto joinLimit = std::chrono::milliseconds(staleAfter(timer1_.interval()));
    for (const quellix::Reading& r : taken_) {
        if (!r.reading) {
            trend_.addWithoutReading(r.at.mono);
            continue;
        }
        if (r.at.mono - lastReadingAt_ > joinLimit) trend_.breakLine();
        trend_.add(r.at.mono, r.level);
        lastReadingAt_ = r.at.mono;
    }
}

// A poll is announced to the recording before it is written, so a reply
// that comes at once still finds it. While the device is away nothing is
// announced: the first poll that goes out again ends the time away.
void Tmain::pollAnnounced() {
    if (recording() && !recordAway_) recording_.pollSent();
}

void Tmain::pollWritten(bool sent) {
    if (!recording() || sent != recordAway_) return;
    if (!sent) {
        recording_.pollFailed();
        recordAway_ = true;
        return;
    }
    recording_.back();
    recording_.pollSent();
    recordAway_ = false;
}

QString Tmain::suggestedRecordFile() const {
    QString folder = recordFolder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(folder).filePath(QStringLiteral("quellix-%1.csv").arg(stamp));
}

void Tmain::startRecording() {
    updateExtras();
    if (recording() || !measuring()) {
        if (!recording()) beep();
        return;
    }
    const QString file = askRecordFile(suggestedRecordFile());
    if (file.isEmpty() || !measuring()) return;
    recordFolder_ = QFileInfo(file).absolutePath();
    std::string error;
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / std::max(1, measurement_.port().bps));
    const auto failed = [this] { QMetaObject::invokeMethod(this, &Tmain::recordingFailed, Qt::QueuedConnection); };
    if (!recording_.start(QFile::encodeName(file).toStdString(), feed_, failed, byteTime, error)) {
        showRecordError(QStringLiteral("The recording cannot start: %1.").arg(QString::fromLocal8Bit(error.c_str())));
        return;
    }
    recordFile_ = file;
    recordAway_ = false;
    recordTick_.start();
    updateCaption();
    updateExtras();
}

void Tmain::stopRecording() {
    if (!recording()) return;
    recording_.stop();
    recordTick_.stop();
    updateCaption();
    updateExtras();
}

// Told by the writer, through the event loop: the recording ends at once,
// keeping what was written, and the user learns why.
void Tmain::recordingFailed() {
    if (!recording() || !recording_.failed()) return;
    const QString why = QString::fromLocal8Bit(recording_.error().c_str());
    stopRecording();
    showRecordError(QStringLiteral("The recording has stopped: %1. The rows written before are kept in %2.")
                        .arg(why, QDir::toNativeSeparators(recordFile_)));
}
