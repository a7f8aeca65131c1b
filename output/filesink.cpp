#include "output/filesink.h"

#include <utility>

namespace quellix {

FileSink::~FileSink() { close(); }

bool FileSink::start(Options options, std::string& error) {
    options_ = std::move(options);
    if (options_.format == Format::Csv && out_.wantsHeader() && !out_.write(csvHeader(), error)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The line is made here, from the texts every sink shares, so the writer
// only writes.
void FileSink::take(const InstrumentRow& row) {
    std::string line;
    appendRow(line, row.texts, options_.format, options_.names ? row.name : std::string_view());
    bool overflow = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (failed_ || closing_ || !thread_.joinable()) {
            ++dropped_;
            return;
        }
        overflow = waiting_.size() >= options_.mostWaiting;
        if (!overflow) {
            waiting_.push_back(std::move(line));
            wake = std::exchange(sleeping_, false);
        }
    }
    if (overflow) {
        fail("cannot write " + out_.name() + ": the disk has not taken a row for too long");
        std::lock_guard lock(mutex_);
        ++dropped_;
    } else if (wake) {
        wake_.notify_one();
    }
}

// Rows are taken in batches but written one system call each, so a row is
// in the file as soon as the disk takes it, and a row the disk takes only in
// part is cut off again (Output::write): the file ends with the last whole
// row. The writer is woken only when it sleeps, so the rows of a busy moment
// cost it one wake-up.
void FileSink::run() {
    // A pipe whose reader has gone must fail the file, not end the program.
    holdBrokenPipeSignal();
    std::deque<std::string> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            while (!closing_ && !failed_ && waiting_.empty()) {
                sleeping_ = true;
                wake_.wait(lock);
            }
            sleeping_ = false;
            if (failed_ || (waiting_.empty() && closing_)) return;
            std::swap(batch, waiting_);
        }
        for (const std::string& line : batch) {
            if (!writeLine(line)) return;
        }
        batch.clear();
    }
}

bool FileSink::writeLine(const std::string& line) {
    if (failed()) return false;  // the queue overflowed meanwhile
    std::string error;
    bool written = false;
    const auto write = [&] { written = out_.write(line, error); };
    if (options_.beside) {
        options_.beside(write);
    } else {
        write();
    }
    if (!written) {
        fail(std::move(error));
        return false;
    }
    std::lock_guard lock(mutex_);
    ++written_;
    return true;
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
    wake_.notify_one();
    if (options_.onFailure) options_.onFailure();
}

void FileSink::close() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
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

std::uint64_t FileSink::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace quellix
