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
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / std::max(1, bps));
    // Told by the writer's thread; the call waits for the event loop and is
    // dropped if this control is gone by then.
    const auto failed = [this] {
        QMetaObject::invokeMethod(
            &tick_, [this] { this->failed(); }, Qt::QueuedConnection);
    };
    if (!recording_.start(QFile::encodeName(file).toStdString(), feed_, failed, byteTime, error)) {
        hooks_.showError(QStringLiteral("The recording cannot start: %1.").arg(QString::fromLocal8Bit(error.c_str())));
        return;
    }
    file_ = file;
    away_ = false;
    tick_.start();
    hooks_.changed();
}

void RecordControl::stop() {
    if (!running()) return;
    recording_.stop();
    tick_.stop();
    hooks_.changed();
}

// A poll is announced to the recording before it is written, so a reply
// that comes at once still finds it. While the device is away nothing is
// announced: the first poll that goes out again ends the time away.
void RecordControl::pollAnnounced() {
    if (running() && !away_) recording_.pollSent();
}

void RecordControl::pollWritten(bool sent) {
    if (!running() || sent != away_) return;
    if (!sent) {
        recording_.pollFailed();
        away_ = true;
        return;
    }
    recording_.back();
    recording_.pollSent();
    away_ = false;
}

// The recording ends at once, keeping what was written, and the user learns why.
void RecordControl::failed() {
    if (!running() || !recording_.failed()) return;
    const QString why = QString::fromLocal8Bit(recording_.error().c_str());
    stop();
    hooks_.showError(QStringLiteral("The recording has stopped: %1. The rows written before are kept in %2.")
                         .arg(why, QDir::toNativeSeparators(file_)));
}

QString RecordControl::suggestedFile() const {
    QString folder = folder_;
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(folder).filePath(QStringLiteral("quellix-%1.csv").arg(stamp));
}

}  // namespace quellix
