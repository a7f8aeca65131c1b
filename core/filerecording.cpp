/*
 * Puts rows into a queued CSV writer from one of two sources: a ledger attached to the reading
 * feed, which matches polls with lines, or copy(), which passes on rows made elsewhere. start()
 * and startCopy() first end a recording still running, and stop() unwinds whichever source is in
 * use. The writer outlives stop(), so its error and row count stay readable until the next start.
 */
#include "core/filerecording.h"

#include <utility>

namespace quellix {

bool RowFileWriter::open(const std::string& path, OutputMode mode, FailureHook onFailure, std::string& error,
                         std::size_t mostWaiting) {
    if (!out_.open(path, mode, error)) return false;
    FileSink::Options options;
    options.mostWaiting = mostWaiting;
    options.onFailure = std::move(onFailure);
    return sink_.start(std::move(options), error);
}

// The window's recording has one instrument, unnamed in its file.
void RowFileWriter::push(const Row& row) {
    const RowTexts texts = RowTexts::of(row);
    sink_.take({{}, row, texts});
}

FileRecording::~FileRecording() { stop(); }

bool FileRecording::start(const std::string& path, ReadingFeed& feed, RowFileWriter::FailureHook onFailure,
                          ReplyLedger::Duration byteTime, std::string& error) {
    if (running()) stop();
    away_ = false;
    writer_ = std::make_unique<RowFileWriter>();
    if (!writer_->open(path, OutputMode::Replace, std::move(onFailure), error)) return false;
    ledger_ = std::make_unique<SharedReplyLedger>(Stamp::now(), ReplyLedger::kLagAllowance, byteTime);
    // The ledger's sink holds a bare pointer to the writer, so the writer may be replaced only
    // after stop() has destroyed the ledger.
    ledger_->setSink([writer = writer_.get()](const Row& row) { writer->push(row); });
    feed_ = &feed;
    feed_->attach(ledger_.get());
    return true;
}

void FileRecording::pollSent() {
    if (ledger_) ledger_->pollSent();
}

void FileRecording::pollFailed() {
    if (ledger_) ledger_->pollFailed();
}

void FileRecording::back() {
    if (ledger_) ledger_->back();
}

void FileRecording::pollAnnounced() {
    if (running() && !away_) pollSent();
}

void FileRecording::pollWritten(bool sent) {
    // Only a change of state goes on: a poll sent while present, or one failing while already
    // away, returns here.
    if (!running() || sent != away_) return;
    if (!sent) {
        pollFailed();
        away_ = true;
        return;
    }
    // pollAnnounced() skipped this poll because away_ was set, so it is entered here, after the
    // time away has ended.
    back();
    pollSent();
    away_ = false;
}

void FileRecording::tick() {
    if (ledger_) ledger_->tick();
}

bool FileRecording::startCopy(const std::string& path, RowFileWriter::FailureHook onFailure, std::string& error) {
    if (running()) stop();
    away_ = false;
    writer_ = std::make_unique<RowFileWriter>();
    if (!writer_->open(path, OutputMode::Replace, std::move(onFailure), error)) return false;
    const std::lock_guard lock(copyMutex_);
    copyTo_ = writer_.get();
    copying_ = true;
    return true;
}

void FileRecording::copy(const Row& row) {
    const std::lock_guard lock(copyMutex_);
    if (copyTo_ != nullptr) copyTo_->push(row);
}

void FileRecording::stop() {
    if (copying_) {
        {
            const std::lock_guard lock(copyMutex_);
            copyTo_ = nullptr;
        }
        copying_ = false;
        writer_->close();
        return;
    }
    if (!ledger_) return;
    // Detaching comes first so that no new line reaches the ledger; finish() can still push its
    // last rows, so the writer closes after it.
    feed_->attach(nullptr);
    ledger_->finish();
    writer_->close();
    ledger_.reset();
    feed_ = nullptr;
}

Tally FileRecording::tally() const { return ledger_ ? ledger_->tally() : Tally{}; }

}  // namespace quellix
