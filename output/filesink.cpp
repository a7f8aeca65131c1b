#include "output/filesink.h"

#include <utility>

namespace quellix {

void FileWriter::add(FileSink* sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
}

void FileWriter::remove(FileSink* sink) {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, sink);
}

void FileWriter::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// Takes the writer's lock for a moment; the system is asked to wake the
// thread only when it sleeps, so the rows of a busy moment cost one wake-up.
void FileWriter::wake() {
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
        signal = std::exchange(sleeping_, false);
    }
    if (signal) wake_.notify_one();
}

void FileWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Every row a sink queues sets pending_ after it, so the thread looks at the
// sinks once more after the last one, stop() included. The sinks' lines are
// written with no lock of the writer's held.
void FileWriter::run() {
    // A pipe whose reader has gone must fail the file, not end the program.
    holdBrokenPipeSignal();
    std::vector<FileSink*> sinks;
    std::deque<QueuedLine> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            while (!pending_ && !stopping_) {
                sleeping_ = true;
                wake_.wait(lock);
            }
            sleeping_ = false;
            if (!pending_ && stopping_) return;
            pending_ = false;
            sinks = sinks_;
        }
        for (FileSink* sink : sinks) sink->writeWaiting(batch);
    }
}

FileSink::FileSink(Output& out, FileWriter* writer) : out_(out), writer_(writer ? *writer : own_), name_(out.name()) {
    writer_.add(this);
}

FileSink::~FileSink() {
    close();
    writer_.remove(this);
}

bool FileSink::start(Options options, std::string& error) {
    options_ = std::move(options);
    if (!out_.begin(options_.format == Format::Csv ? csvHeader() : std::string_view(), error)) return false;
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        name_ = out_.name();
        switchesSeen_ = out_.switches();
    }
    writer_.start();
    return true;
}

// The line is made here, from the texts every sink shares, so the writer
// only writes.
void FileSink::take(const InstrumentRow& row) {
    std::string line;
    appendRow(line, row.texts, options_.format, options_.names ? row.name : std::string_view());
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        if (failed_ || closing_ || !started_) {
            ++dropped_;
            return;
        }
        overflow = waiting_.size() >= options_.mostWaiting;
        if (!overflow) waiting_.push_back({std::move(line), row.row.wall});
    }
    if (overflow) {
        fail("cannot write " + name() + ": the disk has not taken a row for too long");
        std::lock_guard lock(mutex_);
        ++dropped_;
    } else {
        writer_.wake();
    }
}

// On the writer's thread. Rows are taken in batches but written one system
// call each, so a row is in the file as soon as the disk takes it, and a row
// the disk takes only in part is cut off again (Output::write): the file
// ends with the last whole row.
void FileSink::writeWaiting(std::deque<QueuedLine>& batch) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || waiting_.empty()) return;
        std::swap(batch, waiting_);
    }
    // A batch is out of the queue, where a failure counts what waits: the
    // rows of it that the file will not have (the one the disk refused, and
    // those after it) are counted here.
    std::size_t done = 0;
    while (done < batch.size() && writeLine(batch[done])) ++done;
    if (done < batch.size()) {
        std::lock_guard lock(mutex_);
        dropped_ += batch.size() - done;
    }
    batch.clear();
}

bool FileSink::writeLine(const QueuedLine& line) {
    if (failed()) return false;  // the queue overflowed meanwhile
    std::string error;
    bool written = false;
    const auto write = [&] { written = out_.writeRow(line.text, line.wall, error); };
    if (options_.beside) {
        options_.beside(write);
    } else {
        write();
    }
    noteSwitch();
    if (!written) {
        fail(std::move(error));
        return false;
    }
    std::lock_guard lock(mutex_);
    ++written_;
    return true;
}

// The output's name is the writer's to read; the others read this copy.
void FileSink::noteSwitch() {
    if (out_.switches() == switchesSeen_) return;
    switchesSeen_ = out_.switches();
    std::string now = out_.name();
    std::lock_guard lock(mutex_);
    name_ = std::move(now);
}

// The rows still waiting are dropped, and counted.
void FileSink::fail(std::string error) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        failed_ = true;
        error_ = std::move(error);
        dropped_ += waiting_.size();
        waiting_.clear();
    }
    if (options_.onFailure) options_.onFailure();
}

void FileSink::close() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ || closing_) return;
        closing_ = true;
    }
    writer_.stop();
    // A shared writer may have ended before this sink's last rows came (another
    // of its sinks closed first): with no writer left they are written here.
    std::deque<QueuedLine> rest;
    writeWaiting(rest);
    if (!failed()) out_.sync();
}

bool FileSink::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string FileSink::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::uint64_t FileSink::rowsWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::string FileSink::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

std::uint64_t FileSink::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace quellix
