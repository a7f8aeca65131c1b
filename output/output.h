// Where recorded rows go: a file or standard output, written whole row by
// whole row with one system call each and never buffered in the process, so
// a crash loses at most what had not arrived yet. Shared by the command-line
// recorder and the window, so both keep the same rules for existing files.
//
// A file may give way to another between two rows: to the same name opened
// again when asked (a rotation by logrotate moved it away and sent SIGHUP),
// or to the next file of its rotation (output/rotation.h) when the row's
// period begins or the file is full. A file that begins empty gets the
// header first. Only the thread that writes the rows does any of this, so
// no row is split between two files and none is lost in the change.
//
// The system's side of the file is the platform's FileOutput.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "output/rotation.h"
#include "platform/fileoutput.h"

namespace quellix {

class Output {
public:
    using Clock = std::chrono::system_clock;

    // When the file gives way to another.
    struct Switching {
        Rotation rotation;
        // The time whose period names the first file; the system's clock
        // when empty. (Later files are named by their rows' times.)
        std::function<Clock::time_point()> clock;
        // A count that asks, whenever it has grown, for the file to be opened
        // again by its name, e.g. reopenRequests(); none when null.
        const std::atomic<unsigned>* reopen = nullptr;
    };

    // Opens path, a file's name or a pattern with {date} when rotating by a
    // period; false with a message. In the mode New an existing file is
    // refused (refusedExisting() then says so). The files that come after
    // it are kept and added to.
    bool open(const std::string& path, OutputMode mode, std::string& error);
    bool open(const std::string& path, OutputMode mode, Switching switching, std::string& error);
    void openStandardOutput();

    // Writes header where the file begins empty, and at the top of each
    // empty file that takes over later; an empty header writes nothing.
    bool begin(std::string_view header, std::string& error);
    // Writes all of text, or leaves nothing of it: when the file takes only
    // part (the disk filled), that part is cut off again, so a regular file
    // always ends where the last whole write ended and a reader never finds
    // half a row. A pipe or a device cannot be cut: there the part stays.
    // False with a message when it cannot.
    bool write(std::string_view text, std::string& error);
    // One row stamped wall: first the file gives way to the next when that
    // is asked for or due, then the row is written as by write(). False with
    // a message when the next file cannot be opened or the row written.
    bool writeRow(std::string_view row, Clock::time_point wall, std::string& error);
    // Asks the system to put what was written on the disk.
    void sync() { file_.sync(); }

    // Whether a CSV begins here with its header: nothing was written before.
    bool wantsHeader() const { return file_.startsEmpty(); }
    bool isTerminal() const { return file_.isTerminal(); }
    bool refusedExisting() const { return file_.refusedExisting(); }
    // The name of the file written now, or "standard output"; for the
    // thread that writes.
    const std::string& name() const { return file_.name(); }
    // How many files have been opened: another one when it grows.
    std::uint64_t switches() const { return switches_; }

private:
    bool switchIfDue(Clock::time_point wall, std::size_t rowSize, std::string& error);
    bool openNext(const Period& period, unsigned index, std::string& error);
    unsigned lastFile(const Period& period, unsigned from) const;

    FileOutput file_;
    Switching switching_;
    std::string pattern_;
    std::string header_;
    Period period_;
    unsigned index_ = 0;
    unsigned reopensSeen_ = 0;
    // The file's size as written from here, or -1 where it has none (a
    // pipe, a device): what a rotation by size goes by.
    long long bytes_ = -1;
    std::uint64_t switches_ = 0;
};

}  // namespace quellix
