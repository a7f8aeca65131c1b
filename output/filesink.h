// The rows of one output file (or standard output), written by a writer
// thread: the threads that make rows only format each row's line from its
// texts and queue it, so no monitor ever waits for the disk. Used by
// quellix-log for each of its outputs and by the window's recording.
//
// A sink has its writer to itself, or shares one with others: quellix-log's
// outputs share one, because the rows of all its instruments come at the
// same moment of each poll, and one wake-up of one thread for all of them
// costs far less than a wake-up of a thread per output. A file that stalls
// then holds back the other files' rows too (up to each one's bound), never
// the threads that make them.
//
// The sink's file may give way to another between two rows (SIGHUP, or a
// rotation: output/output.h); that happens on the writer's thread, so the
// rows on either side of the change are each whole in one of the files.
//
// One rule for failures: a disk that fails (full, removed, a reader gone)
// ends the file, keeps every whole row written before and is told once; a
// disk that stops taking rows until the queue is full ends it the same way.
// Every row handed over and not written from then on is counted as dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/output.h"
#include "output/rows.h"
#include "output/sink.h"

namespace quellix {

class FileSink;

// A row's line as it waits for the writer, with the row's time, which
// chooses the file of a rotation by date.
struct QueuedLine {
    std::string text;
    std::chrono::system_clock::time_point wall;
};

// A thread that writes the rows queued in its file sinks, woken by a sink
// only when it sleeps.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter() { stop(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Writes every row queued in every sink and ends the thread; the sinks
    // take no rows more.
    void stop();

private:
    friend class FileSink;
    void add(FileSink* sink);
    void remove(FileSink* sink);
    void start();
    void wake();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FileSink*> sinks_;
    bool pending_ = false;   // a row was queued since the thread last looked
    bool sleeping_ = false;  // the thread waits: a new row wakes it
    bool stopping_ = false;
    std::thread thread_;
};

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

    // out is opened already and outlives the sink; so does writer, which
    // (when given) this sink shares with others.
    explicit FileSink(Output& out, FileWriter* writer = nullptr);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes the CSV header where the file starts empty (and has the output
    // write it into each empty file that takes over later) and starts the
    // writer; false with a message, and then nothing runs.
    bool start(Options options, std::string& error);
    // Queues the row's line; never waits for the disk.
    void take(const InstrumentRow& row) override;
    void state(std::string_view, InstrumentState) override {}
    // Writes every row queued, ends the writer (a shared one for all its
    // sinks) and puts the file on the disk.
    void close();

    bool failed() const;
    // Why writing failed, for the user.
    std::string error() const;
    std::uint64_t rowsWritten() const;
    // Rows handed over that the file will never have.
    std::uint64_t dropped() const;
    // The name of the file written now.
    std::string name() const;

private:
    friend class FileWriter;
    void writeWaiting(std::deque<QueuedLine>& batch);
    bool writeLine(const QueuedLine& line);
    void noteSwitch();
    void fail(std::string error);

    Output& out_;
    Options options_;
    FileWriter own_;  // the writer, unless one is shared
    FileWriter& writer_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QueuedLine> waiting_;
    bool started_ = false;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::string name_;                // the output's, copied here when it changes
    std::uint64_t switchesSeen_ = 0;  // the writer's own
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace quellix
