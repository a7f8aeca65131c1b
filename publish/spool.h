// The rows a publisher has not yet had acknowledged, kept on disk so that
// they survive a restart of the program and cost no memory however long the
// broker is away.
//
// A folder of segment files, each named by the number of its first record
// (00000000000000000001.seg), holding records one after another:
//   magic u32 | crc32 u32 | number u64 | topic length u16 | flags u16 |
//   payload length u32 | topic | payload          (integers little-endian)
// The checksum covers everything after itself, so a record torn by a crash
// mid-write, or the zeros a file system may leave after one, is never taken
// for a row. Records are numbered without a gap; a file's numbers go on
// where the one before ended.
//
// Beside them, "acked" holds the number of the first record not yet
// acknowledged (everything before it was), rewritten in place as the broker
// acknowledges (at most every 200 ms, and whenever all is acknowledged), so
// a kill at worst sends again what was acknowledged in its last moments:
// a repeat, as QoS 1 allows, never a loss. A segment wholly acknowledged is
// deleted. The file is also held locked, so a second program cannot use
// the folder at once.
//
// Durability: a record is written with one write() as it comes and never
// fsync'ed on its own; the page cache keeps it through a kill or a crash of
// the program, which is what the spool is for. A segment is fdatasync'ed
// once, when it is full and the next begun, so a power cut can only tear
// the segment being written (its torn end is dropped when the spool is
// opened; the CSV files still have every row).
//
// Bounded: beyond the limit in bytes the oldest segment goes, and its rows
// not yet sent are counted as dropped. A write the disk refuses (full) is
// undone and said once until writing works again; the caller keeps or
// drops the row.
//
// Not thread-safe: its one user is the publisher's connection thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/pendingqueue.h"

namespace quellix::publish {

struct SpoolConfig {
    std::filesystem::path dir;
    // Disk the spool may take; beyond it the oldest segment goes.
    std::uint64_t limitBytes = std::uint64_t{1} << 30;
    // The size at which a segment is closed and the next begun; 0: a
    // sixteenth of the limit, from 4 KiB up to 16 MiB.
    std::uint64_t segmentBytes = 0;
    // Says one line to the user (a full disk, a torn record dropped).
    std::function<void(const std::string&)> say;
};

class Spool {
public:
    // Opens the folder, making it when missing: the acknowledged position
    // read, segments wholly acknowledged deleted, a torn end of the last one
    // cut off. Null, with the reason, when it cannot be used.
    static std::unique_ptr<Spool> open(SpoolConfig config, std::string& error);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Writes the message at the end; its number, or nothing when the disk
    // refused it.
    std::optional<std::uint64_t> append(const Message& message);
    // The next message not yet read, with its number in seq; false when
    // every one has been read.
    bool read(Message& message);
    // The caller holds every message written so far: reading goes on after
    // the last.
    void markRead();
    // Every message numbered below first has been acknowledged.
    void acknowledge(std::uint64_t first);
    // While the spool is beyond its limit, drops its oldest segment; the
    // number after the last message dropped (messages below it that the
    // caller holds but has not sent are the caller's to drop), or nothing
    // when within the limit.
    std::optional<std::uint64_t> dropBeyondLimit();

    std::uint64_t unread() const { return nextNumber_ - readNumber_; }
    std::uint64_t nextUnread() const { return readNumber_; }
    // Rows dropped here: beyond the limit unsent, or found damaged.
    std::uint64_t dropped() const { return dropped_; }
    std::uint64_t bytes() const { return bytes_; }
    std::size_t segments() const { return segments_.size(); }
    const std::filesystem::path& dir() const { return config_.dir; }

private:
    struct Segment {
        std::uint64_t first = 0;  // its first record's number
        std::uint64_t bytes = 0;
    };
    // Where reading stands: in which segment, at which offset; the bytes
    // read ahead from it.
    struct Reader {
        std::uint64_t segment = 0;  // first number of the segment open, 0: none
        int fd = -1;
        std::uint64_t offset = 0;
        std::vector<char> buffer;
        std::uint64_t bufferAt = 0;  // the file offset of buffer[0]
    };

    explicit Spool(SpoolConfig config);
    bool lockAndReadPosition(std::string& error);
    bool findSegments(std::string& error);
    bool openLast(std::string& error);
    void deleteAcknowledged();
    bool startSegment();
    bool roll(std::uint64_t recordBytes);
    void refused(int error);
    bool readAhead(std::uint64_t offset, std::size_t length);
    bool nextInSegment(Message& message, std::uint64_t& number);
    bool moveReader();
    void skipDamaged();
    void savePosition();
    void closeReader();
    std::filesystem::path pathOf(std::uint64_t first) const;
    void say(const std::string& text) const;

    SpoolConfig config_;
    std::deque<Segment> segments_;  // oldest first; the last is written to
    int writeFd_ = -1;
    int positionFd_ = -1;  // "acked", held locked
    std::uint64_t nextNumber_ = 1;
    std::uint64_t readNumber_ = 1;
    std::uint64_t acknowledged_ = 1;  // the first number not acknowledged
    std::uint64_t saved_ = 0;         // the position last written
    std::chrono::steady_clock::time_point savedAt_{};
    std::uint64_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    bool refusing_ = false;  // the disk refused the last write
    Reader reader_;
    std::string record_;  // the record being written, kept for its capacity
};

}  // namespace quellix::publish
