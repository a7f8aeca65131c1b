// The completed lines as values, on their way from the port's monitor thread
// to the window's thread, and to a recording when one runs.
//
// The decoder writes a display; a tee of two displays (core/teedisplay.h)
// lets it write the window's field model and, beside it, a recording
// display that notices each completed line and when its reply began. That display reports to the feed,
// which queues the line's values for the window (a short lock, never a wait)
// and hands the line to the reply ledger of the recording running, if any.
// The window takes the queue on its own thread; the recording's rows go to
// a writer of their own, so the monitor never waits for a disk or a drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/recordingdisplay.h"
#include "core/sharedreplyledger.h"
#include "output/rows.h"

namespace quellix {

// One completed line: when it completed, its length, and the figures of a
// line that carries a reading (exactly 20 bytes long; any other line has
// none, whatever the window's fields still show).
struct Reading {
    Stamp at;
    std::size_t length = 0;
    std::optional<std::int32_t> reading;
    float volts = 0.0F;
    float level = 0.0F;
};

// The values of a completed line: the decoder's figures, so they equal what
// the window shows.
Reading readingOf(const DecodedLine& line, const Stamp& at);

// Readings from one writer thread to one reader thread, held in two buffers
// that swap: neither side allocates once both have grown to their use. When
// the reader falls behind by the capacity, further readings are dropped and
// counted rather than held without bound.
class ReadingQueue {
public:
    // About two minutes of replies back to back at 57600 bit/s.
    static constexpr std::size_t kCapacity = 32768;

    explicit ReadingQueue(std::size_t capacity = kCapacity);

    // False when the queue is full and the reading was dropped.
    bool push(const Reading& reading);
    // Replaces out with the readings waiting, oldest first; returns how many
    // were dropped since the last take.
    std::uint64_t take(std::vector<Reading>& out);

private:
    std::mutex mutex_;
    std::size_t capacity_;
    std::vector<Reading> waiting_;
    std::uint64_t dropped_ = 0;
};

// The recording display's events: every completed line goes to the queue,
// and to the ledger of a recording while one is attached.
class ReadingFeed final : public LineEvents {
public:
    explicit ReadingFeed(ReadingQueue& queue) : queue_(queue) {}

    // From now on lines and poll questions go to ledger (nullptr: to none).
    // Calls into the ledger are made under the feed's lock, so once this
    // returns the one attached before gets no more calls from the feed and
    // may be finished and destroyed.
    void attach(SharedReplyLedger* ledger);

    void lineCompleted(const CompletedLine& line) override;
    // The latest poll of the recording; 0 (none yet) while none runs.
    std::uint64_t latestPoll() override;

private:
    ReadingQueue& queue_;
    std::mutex mutex_;
    SharedReplyLedger* ledger_ = nullptr;
};

}  // namespace quellix
