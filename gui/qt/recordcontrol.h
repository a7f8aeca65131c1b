// A recording made from the window: the file asked of the user, the polls
// announced to it as the window writes them, the tick that settles overdue
// polls, and the end, asked for or forced by the disk.
#pragma once

#include <QString>
#include <QTimer>

#include <functional>

#include "core/filerecording.h"
#include "core/readingfeed.h"

namespace quellix {

class RecordControl {
public:
    struct Hooks {
        std::function<bool()> measuring;
        // Where the recording goes, asked with a suggested file (empty: cancelled).
        std::function<QString(const QString& suggested)> askFile;
        // Why a recording could not start, or had to stop.
        std::function<void(const QString& text)> showError;
        std::function<void()> beep;
        // Asked to start, started or stopped: the caption and the menu follow.
        std::function<void()> changed;
    };

    // feed: where the completed lines come from; it outlives this.
    RecordControl(ReadingFeed& feed, Hooks hooks);

    bool running() const { return recording_.running(); }
    const QString& file() const { return file_; }

    // Asks for a file and records every completed line into it until stop().
    // Only while measuring; bps: the port's speed, for a reply's byte time.
    void start(int bps);
    void stop();

    // Around each poll the window writes: announced before it is written,
    // then whether the write went out.
    void pollAnnounced();
    void pollWritten(bool sent);

private:
    void failed();
    QString suggestedFile() const;

    ReadingFeed& feed_;
    Hooks hooks_;
    FileRecording recording_;
    QTimer tick_;
    QString file_;
    QString folder_;
};

}  // namespace quellix
