// The rows of one output file (or standard output), written by a thread of
// its own: the threads that make rows only format each row's line from its
// texts and queue it, so no monitor ever waits for the disk. Used by
// quellix-log for each of its outputs and by the window's recording.
//
// One rule for failures: a disk that fails (full, removed, a reader gone)
// ends the file, keeps every whole row written before and is told once; a
// disk that stops taking rows until the queue is full ends it the same way.
// Every row handed over and not written from then on is counted as dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "output/output.h"
#include "output/rows.h"
#include "output/sink.h"

namespace quellix {

class FileSink final : public RowSink {
public:
    // About two minutes of replies back to back at 57600 bit/s.
    static constexpr std::size_t kMostWaiting = 32768;
    // Told once when the file could not take a row, on the thread that found
    // out (the writer, or the one whose row found the queue full); it must
    // only post work, never wait.
    using FailureHook = std::function<void()>;
    // Runs one write for the writer, e.g. beside a status line on the same
    // terminal; empty: the write runs as it is.
    using Beside = std::function<void(const std::function<void()>&)>;

    struct Options {
        Format format = Format::Csv;
        bool names = false;  // each JSON line with its instrument's name (several share the file)
        std::size_t mostWaiting = kMostWaiting;
        FailureHook onFailure;
        Beside beside;
    };

    // out is opened already and outlives the sink.
    explicit FileSink(Output& out) : out_(out) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes the CSV header where the file starts empty and starts the
    // writer; false with a message, and then nothing runs.
    bool start(Options options, std::string& error);
    // Queues the row's line; never waits for the disk.
    void take(const InstrumentRow& row) override;
    void state(std::string_view, InstrumentState) override {}
    // Writes every row queued, puts the file on the disk and ends the writer.
    void close();

    bool failed() const;
    // Why writing failed, for the user.
    std::string error() const;
    std::uint64_t rowsWritten() const;
    // Rows handed over that the file will never have.
    std::uint64_t dropped() const;
    const std::string& name() const { return out_.name(); }

private:
    void run();
    bool writeLine(const std::string& line);
    void fail(std::string error);

    Output& out_;
    Options options_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> waiting_;
    bool sleeping_ = false;  // the writer waits for rows: a new one wakes it
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    std::thread thread_;
};

}  // namespace quellix
