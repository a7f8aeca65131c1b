// A recording made from the window: the recorder's bookkeeping, fed by the
// decoder's lines on the port's monitor thread and by the window's polls,
// and a writer thread that puts each row in the file as soon as it is
// settled, in the same CSV as the command-line recorder, through the same
// file sink.
//
// Nothing here makes the monitor wait for the disk: a row only joins the
// writer's queue. A disk that fails (full, removed) ends the recording, keeps
// every whole row written before, and is reported once; a disk that stops
// taking rows for so long that the queue fills ends it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/readingfeed.h"
#include "core/replyledger.h"
#include "core/sharedreplyledger.h"
#include "output/filesink.h"
#include "output/output.h"
#include "output/rows.h"

namespace quellix {

// A CSV file of the window's rows: its output and the file sink that
// writes it from a thread of its own (output/filesink.h), as quellix-log
// writes its files.
class RowFileWriter {
public:
    static constexpr std::size_t kMostWaiting = FileSink::kMostWaiting;
    using FailureHook = FileSink::FailureHook;

    RowFileWriter() = default;
    RowFileWriter(const RowFileWriter&) = delete;
    RowFileWriter& operator=(const RowFileWriter&) = delete;

    // Opens path, writes the CSV header when the file is new or empty, and
    // starts the writer; false with a message, and then nothing runs.
    bool open(const std::string& path, OutputMode mode, FailureHook onFailure, std::string& error,
              std::size_t mostWaiting = kMostWaiting);
    // Queues the row; never waits for the disk. Ignored once writing failed.
    void push(const Row& row);
    // Writes every row queued, puts the file on the disk and ends the writer.
    void close() { sink_.close(); }

    bool failed() const { return sink_.failed(); }
    // Why writing failed, for the user.
    std::string error() const { return sink_.error(); }
    std::uint64_t rowsWritten() const { return sink_.rowsWritten(); }

private:
    Output out_;
    // After the output, so its writer ends before the output goes.
    FileSink sink_{out_};
};

// One recording: from start() to stop() every line the feed reports and
// every poll the window announces becomes rows, matched as the command-line
// recorder matches them.
class FileRecording {
public:
    FileRecording() = default;
    ~FileRecording();
    FileRecording(const FileRecording&) = delete;
    FileRecording& operator=(const FileRecording&) = delete;

    // Opens the file (replacing a regular file: the user agreed to lose it)
    // and attaches to the feed. byteTime: how long a byte takes on the line.
    // False with a message, and then nothing is recorded.
    bool start(const std::string& path, ReadingFeed& feed, RowFileWriter::FailureHook onFailure,
               ReplyLedger::Duration byteTime, std::string& error);
    // The window's polls, before the poll byte is written; pollFailed() when
    // it could not be written (the device is away until back()).
    void pollSent();
    void pollFailed();
    void back();
    // Around each poll a window writes: announced before it is written (a
    // reply that comes at once still finds it), then whether it went out.
    // While the device is away nothing is announced: the first poll that
    // goes out again ends the time away.
    void pollAnnounced();
    void pollWritten(bool sent);
    // Settles polls whose replies are overdue; now and then.
    void tick();
    // Detaches from the feed, settles what is left and closes the file.
    void stop();

    // A recording of rows made elsewhere (a remote instrument's, as its
    // recorder published them): each row is written as it came, with its
    // own time, poll and status, so the file equals the recorder's. False
    // with a message, and then nothing is recorded.
    bool startCopy(const std::string& path, RowFileWriter::FailureHook onFailure, std::string& error);
    // Any one thread; ignored unless a copy runs. stop() ends it.
    void copy(const Row& row);

    bool running() const { return ledger_ != nullptr || copying_; }
    // Whether the last poll could not be written: the file's gap has begun.
    bool away() const { return away_; }
    // Of the last recording, until the next starts.
    bool failed() const { return writer_ && writer_->failed(); }
    std::string error() const { return writer_ ? writer_->error() : std::string(); }
    std::uint64_t rowsWritten() const { return writer_ ? writer_->rowsWritten() : 0; }
    Tally tally() const;

private:
    std::unique_ptr<RowFileWriter> writer_;
    std::unique_ptr<SharedReplyLedger> ledger_;
    ReadingFeed* feed_ = nullptr;
    bool away_ = false;  // the last poll could not be written
    // A copy's rows come on another thread than stop()'s: the writer is
    // reached under this lock, so none is pushed once stop() has it.
    std::mutex copyMutex_;
    RowFileWriter* copyTo_ = nullptr;
    bool copying_ = false;
};

}  // namespace quellix
