/*
 * Notes, as a line arrives, where each notification's bytes begin and which poll was then the
 * latest; on completion it looks up the poll for the reply's first byte.
 */
#include "core/recordingdisplay.h"

namespace quellix {

using protocol::kReplyLength;

void RecordingDisplay::clearLine() {
    pieces_.clear();
    newPiece_ = true;
    HeldLineDisplay::clearLine();
}

void RecordingDisplay::appendLine(std::uint8_t b) {
    if (newPiece_ && b != 0) {
        if (pieces_.size() == kPiecesKept) pieces_.erase(pieces_.begin(), pieces_.begin() + kPiecesKept / 2);
        pieces_.push_back({lineText().size(), events_.latestPoll()});
        newPiece_ = false;
    }
    HeldLineDisplay::appendLine(b);
}

void RecordingDisplay::passEnded() { newPiece_ = true; }

// Pieces lie in rising order of at, so the last one not past index wins: with pieces at 0 and 12,
// index 5 gives the first one's poll. The result is kUnknown when index lies before every piece
// kept.
std::uint64_t RecordingDisplay::latestAt(std::size_t index) const {
    std::uint64_t latest = CompletedLine::kUnknown;
    for (const Piece& p : pieces_) {
        if (p.at > index) break;
        latest = p.latest;
    }
    return latest;
}

void RecordingDisplay::lineCompleted(const DecodedLine& decoded) {
    CompletedLine line{decoded};
    // A line without bytes (a CR alone) completes with what the latest is now.
    line.latestAtReply = pieces_.empty() ? events_.latestPoll()
                                         : latestAt(decoded.length > kReplyLength ? decoded.length - kReplyLength : 0);
    events_.lineCompleted(line);
}

}  // namespace quellix
