#include "output/output.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace quellix {

bool Output::open(const std::string& path, OutputMode mode, std::string& error) {
    return open(path, mode, Switching{}, error);
}

// A file that is kept is added to where its rotation left it. One replaced,
// or refused, is the period's first.
bool Output::open(const std::string& path, OutputMode mode, Switching switching, std::string& error) {
    switching_ = std::move(switching);
    pattern_ = path;
    if (switching_.reopen) reopensSeen_ = switching_.reopen->load(std::memory_order_relaxed);
    period_ = periodOf(switching_.rotation.period, switching_.clock ? switching_.clock() : Clock::now());
    index_ = mode == OutputMode::Append ? lastFile(period_, 0) : 0;
    if (!file_.open(rotatedName(pattern_, period_.stamp, index_), mode, error)) return false;
    bytes_ = file_.size();
    ++switches_;
    return true;
}

void Output::openStandardOutput() {
    file_.openStandardOutput();
    bytes_ = -1;
    ++switches_;
}

bool Output::begin(std::string_view header, std::string& error) {
    header_ = header;
    return header_.empty() || !file_.startsEmpty() || write(header_, error);
}

// What the file took of a write that failed is cut off again, counted back
// from where the file ends now: another program may have cut the file back
// meanwhile (a rotation that copies and truncates), so where it ended
// before the write is no longer known.
bool Output::write(std::string_view text, std::string& error) {
    std::size_t written = 0;
    if (file_.write(text, written, error)) {
        if (bytes_ >= 0) bytes_ += static_cast<long long>(text.size());
        return true;
    }
    if (written > 0) {
        const long long size = file_.size();
        if (size >= static_cast<long long>(written)) file_.truncate(size - static_cast<long long>(written));
    }
    return false;
}

bool Output::writeRow(std::string_view row, Clock::time_point wall, std::string& error) {
    return switchIfDue(wall, row.size(), error) && write(row, error);
}

// A request to reopen first (the file was moved away), then the row's
// period, then the room left. A row stamped before the period of the file
// open now (a gap's row, stamped when the device went away) stays in it:
// a file that was let go is not taken up again.
bool Output::switchIfDue(Clock::time_point wall, std::size_t rowSize, std::string& error) {
    if (switching_.reopen) {
        const unsigned asked = switching_.reopen->load(std::memory_order_relaxed);
        if (asked != reopensSeen_) {
            reopensSeen_ = asked;
            if (!openNext(period_, index_, error)) return false;
        }
    }
    const Rotation& rotation = switching_.rotation;
    if (wall >= period_.end) {
        const Period next = periodOf(rotation.period, wall);
        if (!openNext(next, lastFile(next, 0), error)) return false;
    }
    const auto size = static_cast<long long>(rowSize);
    const auto most = static_cast<long long>(rotation.maxBytes);
    // A file with no row yet takes the row whatever its size.
    while (most > 0 && bytes_ > static_cast<long long>(header_.size()) && bytes_ + size > most) {
        if (!openNext(period_, index_ + 1, error)) return false;
    }
    return true;
}

// The file let go is put on the disk first; the next is kept when it
// exists, and begins with the header when it is empty.
bool Output::openNext(const Period& period, unsigned index, std::string& error) {
    FileOutput next;
    if (!next.open(rotatedName(pattern_, period.stamp, index), OutputMode::Append, error)) return false;
    file_.sync();
    file_ = std::move(next);
    period_ = period;
    index_ = index;
    bytes_ = file_.size();
    ++switches_;
    return begin(header_, error);
}

// The period's last file: the one written when the recorder stopped, or the
// one after it when that one is full. Never an earlier one, whose rows came
// before.
unsigned Output::lastFile(const Period& period, unsigned from) const {
    const std::uint64_t most = switching_.rotation.maxBytes;
    if (most == 0) return from;
    unsigned index = from;
    while (std::filesystem::exists(rotatedName(pattern_, period.stamp, index + 1))) ++index;
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(rotatedName(pattern_, period.stamp, index), failed);
    return !failed && size >= most ? index + 1 : index;
}

}  // namespace quellix
