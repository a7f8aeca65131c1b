#include "core/filerecording.h"

#include <utility>

namespace quellix {

RowFileWriter::~RowFileWriter() { close(); }

bool RowFileWriter::open(const std::string& path, OutputMode mode, FailureHook onFailure, std::string& error,
                         std::size_t mostWaiting) {
    if (!out_.open(path, mode, error)) return false;
    if (out_.wantsHeader() && !out_.write(csvHeader(), error)) return false;
    onFailure_ = std::move(onFailure);
    mostWaiting_ = mostWaiting;
    thread_ = std::thread([this] { run(); });
    return true;
}

void RowFileWriter::push(const Row& row) {
    bool overflow = false;
    {
        std::lock_guard lock(mutex_);
        if (failed_ || closing_ || !thread_.joinable()) return;
        overflow = waiting_.size() >= mostWaiting_;
        if (!overflow) waiting_.push_back(row);
    }
    if (overflow) {
        fail("cannot write " + out_.name() + ": the disk has not taken a row for too long");
    } else {
        wake_.notify_one();
    }
}

// Rows are taken in batches but written one system call each, so a row is
// in the file as soon as the disk takes it, and a row the disk takes only in
// part is cut off again (Output::write): the file ends with the last whole
// row.
void RowFileWriter::run() {
    // A pipe whose reader has gone must fail the recording, not end the
    // program.
    holdBrokenPipeSignal();
    std::deque<Row> batch;
    std::string text;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || failed_ || !waiting_.empty(); });
            if (failed_ || (waiting_.empty() && closing_)) return;
            std::swap(batch, waiting_);
        }
        for (const Row& row : batch) {
            if (!writeRow(row, text)) return;
        }
        batch.clear();
    }
}

bool RowFileWriter::writeRow(const Row& row, std::string& text) {
    if (failed()) return false;  // the queue overflowed meanwhile
    text.clear();
    appendRow(text, row, Format::Csv);
    std::string error;
    if (!out_.write(text, error)) {
        fail(std::move(error));
        return false;
    }
    std::lock_guard lock(mutex_);
    ++written_;
    return true;
}

// The rows still waiting are dropped.
void RowFileWriter::fail(std::string error) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        failed_ = true;
        error_ = std::move(error);
        waiting_.clear();
    }
    wake_.notify_one();
    if (onFailure_) onFailure_();
}

void RowFileWriter::close() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (!failed()) out_.sync();
}

bool RowFileWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string RowFileWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::uint64_t RowFileWriter::rowsWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

FileRecording::~FileRecording() { stop(); }

bool FileRecording::start(const std::string& path, ReadingFeed& feed, RowFileWriter::FailureHook onFailure,
                          ReplyLedger::Duration byteTime, std::string& error) {
    if (running()) stop();
    away_ = false;
    writer_ = std::make_unique<RowFileWriter>();
    if (!writer_->open(path, OutputMode::Replace, std::move(onFailure), error)) return false;
    recorder_ = std::make_unique<SharedReplyLedger>(Stamp::now(), ReplyLedger::kLagAllowance, byteTime);
    recorder_->setSink([writer = writer_.get()](const Row& row) { writer->push(row); });
    feed_ = &feed;
    feed_->attach(recorder_.get());
    return true;
}

void FileRecording::pollSent() {
    if (recorder_) recorder_->pollSent();
}

void FileRecording::pollFailed() {
    if (recorder_) recorder_->pollFailed();
}

void FileRecording::back() {
    if (recorder_) recorder_->back();
}

void FileRecording::pollAnnounced() {
    if (running() && !away_) pollSent();
}

void FileRecording::pollWritten(bool sent) {
    if (!running() || sent != away_) return;
    if (!sent) {
        pollFailed();
        away_ = true;
        return;
    }
    back();
    pollSent();
    away_ = false;
}

void FileRecording::tick() {
    if (recorder_) recorder_->tick();
}

void FileRecording::stop() {
    if (!recorder_) return;
    feed_->attach(nullptr);
    recorder_->finish();
    writer_->close();
    recorder_.reset();
    feed_ = nullptr;
}

Tally FileRecording::tally() const { return recorder_ ? recorder_->tally() : Tally{}; }

}  // namespace quellix
