// The decoder's display for a recording, and the events it reports: each
// completed line with the poll that was the latest when its reply began, so
// that the reply ledger can tell which poll the line answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/decoder.h"
#include "core/heldline.h"
#include "core/replyledger.h"

namespace quellix {

// What a display tells of the lines the decoder completes, and asks.
class LineEvents {
public:
    virtual ~LineEvents() = default;
    virtual void lineCompleted(const CompletedLine& line) = 0;
    // The number of the latest poll sent (0: none yet).
    virtual std::uint64_t latestPoll() = 0;
};

// The decoder's display for a recording: holds the line in memory, notes
// the latest poll whenever a notification brings the next bytes of a line,
// and reports each completed line with the latest
// poll when its reply part began. It writes no field texts: the rows are
// made from the line's figures.
class RecordingDisplay final : public HeldLineDisplay {
public:
    explicit RecordingDisplay(LineEvents& events) : events_(events) {}

    void clearLine() override;
    void appendLine(std::uint8_t b) override;
    void lineCompleted(const DecodedLine& line) override;
    void passEnded() override;
    // A read that failed is the port's failure, which the measurement
    // notices and reports; the recording has no message to show.
    void readError() override {}

private:
    // From byte `at` of the line on, the bytes came while `latest` was the
    // latest poll.
    struct Piece {
        std::size_t at;
        std::uint64_t latest;
    };
    // Only the pieces that hold a line's last 20 bytes matter, so a line
    // trickling in byte by byte keeps no more than this many.
    static constexpr std::size_t kPiecesKept = 32;

    std::uint64_t latestAt(std::size_t index) const;

    LineEvents& events_;
    std::vector<Piece> pieces_;
    bool newPiece_ = true;  // the next byte is the first of a notification or a line
};

}  // namespace quellix
