#include "gui/qt/recordcontrol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "core/windowtexts.h"

namespace quellix {
namespace {

// How often a recording settles polls whose replies are overdue; the
// recorder waits a second for a late reply, so more often would find nothing.
constexpr int kRecordTickMs = 1000;

}  // namespace

RecordControl::RecordControl(ReadingFeed& feed, Hooks hooks) : feed_(feed), hooks_(std::move(hooks)) {
    tick_.setInterval(kRecordTickMs);
    tick_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { recording_.tick(); });
}

void RecordControl::start(int bps) {
    hooks_.changed();
    if (running() || !hooks_.measuring()) {
        if (!running()) hooks_.beep();
        return;
    }
    const QString file = hooks_.askFile(suggestedFile());
    if (file.isEmpty() || !hooks_.measuring()) return;
    folder_ = QFileInfo(file).absolutePath();
    std::string error;
    const auto byteTime = byteTimeAt(bps);
    // Told by the writer's thread; the call waits for the event loop and is
    // dropped if this control is gone by then.
    const auto failed = [this] {
        QMetaObject::invokeMethod(
            &tick_, [this] { this->failed(); }, Qt::QueuedConnection);
    };
    if (!recording_.start(QFile::encodeName(file).toStdString(), feed_, failed, byteTime, error)) {
        hooks_.showError(QString::fromStdString(
            windowtexts::recordCannotStart(QString::fromLocal8Bit(error.c_str()).toStdString())));
        return;
    }
    file_ = file;
    tick_.start();
    hooks_.changed();
}

void RecordControl::stop() {
    if (!running()) return;
    recording_.stop();
    tick_.stop();
    hooks_.changed();
}

void RecordControl::pollAnnounced() { recording_.pollAnnounced(); }

void RecordControl::pollWritten(bool sent) { recording_.pollWritten(sent); }

// The recording ends at once, keeping what was written, and the user learns why.
void RecordControl::failed() {
    if (!running() || !recording_.failed()) return;
    const QString why = QString::fromLocal8Bit(recording_.error().c_str());
    stop();
    hooks_.showError(QString::fromStdString(
        windowtexts::recordStopped(why.toStdString(), QDir::toNativeSeparators(file_).toStdString())));
}

QString RecordControl::suggestedFile() const {
    QString folder = folder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(folder).filePath(QString::fromStdString(windowtexts::suggestedRecordFile(stamp.toStdString())));
}

}  // namespace quellix
