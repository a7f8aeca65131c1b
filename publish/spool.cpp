#include "publish/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace quellix::publish {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kMagic = 0x31535851;  // "QXS1" as it lies on disk
constexpr std::size_t kHeader = 24;
// No row comes near this; a length above it is damage, not a record.
constexpr std::uint32_t kLongestPayload = 16u << 20;
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::uint16_t kRetained = 1;
constexpr auto kSaveEvery = 200ms;
constexpr std::string_view kPositionFile = "acked";
constexpr std::string_view kSuffix = ".seg";
constexpr std::size_t kNumberDigits = 20;

void put16(std::string& s, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::uint64_t getN(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
std::uint32_t checksum(const char* p, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// The record of message numbered number, as it goes to disk.
void encode(std::string& out, const Message& m, std::uint64_t number) {
    out.clear();
    put32(out, kMagic);
    put32(out, 0);  // the checksum, once the rest is there
    put64(out, number);
    put16(out, static_cast<std::uint16_t>(m.topic.size()));
    put16(out, m.retain ? kRetained : 0);
    put32(out, static_cast<std::uint32_t>(m.payload.size()));
    out.append(m.topic).append(m.payload);
    const std::uint32_t crc = checksum(out.data() + 8, out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(crc >> (8 * i));
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The number a segment's name gives, or nothing for another file.
std::optional<std::uint64_t> segmentNumber(const std::string& name) {
    if (name.size() != kNumberDigits + kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < kNumberDigits; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    return n;
}

}  // namespace

Spool::Spool(SpoolConfig config) : config_(std::move(config)) {}

Spool::~Spool() {
    if (positionFd_ >= 0 && acknowledged_ != saved_) savePosition();
    closeReader();
    if (writeFd_ >= 0) ::close(writeFd_);
    if (positionFd_ >= 0) ::close(positionFd_);
}

std::unique_ptr<Spool> Spool::open(SpoolConfig config, std::string& error) {
    std::unique_ptr<Spool> s(new Spool(std::move(config)));
    SpoolConfig& c = s->config_;
    if (c.segmentBytes == 0) c.segmentBytes = std::clamp<std::uint64_t>(c.limitBytes / 16, 4096, 16u << 20);
    std::error_code ec;
    fs::create_directories(c.dir, ec);
    if (ec) {
        error = "cannot make the spool folder " + c.dir.string() + ": " + ec.message();
        return nullptr;
    }
    if (!s->lockAndReadPosition(error) || !s->findSegments(error) || !s->openLast(error)) return nullptr;
    // Without a position (a new spool, or its file damaged) everything kept
    // is sent: a repeat rather than a loss.
    if (s->acknowledged_ == 0) s->acknowledged_ = s->segments_.front().first;
    s->deleteAcknowledged();
    s->readNumber_ = std::clamp(s->acknowledged_, s->segments_.front().first, s->nextNumber_);
    s->acknowledged_ = s->readNumber_;
    return s;
}

// The position file, locked so that one program alone uses the folder.
bool Spool::lockAndReadPosition(std::string& error) {
    const fs::path path = config_.dir / kPositionFile;
    positionFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (positionFd_ < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(positionFd_, LOCK_EX | LOCK_NB) != 0) {
        error = "the spool folder " + config_.dir.string() + " is in use by another program";
        return false;
    }
    char data[16];
    const ssize_t n = ::pread(positionFd_, data, sizeof data, 0);
    acknowledged_ = 0;
    if (n == static_cast<ssize_t>(sizeof data) && getN(data + 12, 4) == kMagic &&
        getN(data + 8, 4) == checksum(data, 8)) {
        acknowledged_ = getN(data, 8);
    } else if (n != 0) {
        say("the acknowledged position in " + path.string() + " is damaged: the rows kept are all sent again");
    }
    saved_ = acknowledged_;
    return true;
}

bool Spool::findSegments(std::string& error) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(config_.dir, ec)) {
        const std::optional<std::uint64_t> first = segmentNumber(e.path().filename().string());
        if (!first || *first == 0) continue;
        std::error_code sizeError;
        const std::uintmax_t size = e.file_size(sizeError);
        segments_.push_back({*first, sizeError ? 0 : static_cast<std::uint64_t>(size)});
    }
    if (ec) {
        error = "cannot read the spool folder " + config_.dir.string() + ": " + ec.message();
        return false;
    }
    std::sort(segments_.begin(), segments_.end(), [](const Segment& a, const Segment& b) { return a.first < b.first; });
    for (const Segment& s : segments_) bytes_ += s.bytes;
    return true;
}

// The last segment is read through: its records give the next number, and
// what follows the last whole one (torn by a crash or a full disk) is cut
// off so that new records follow whole ones.
bool Spool::openLast(std::string& error) {
    if (segments_.empty()) {
        nextNumber_ = std::max<std::uint64_t>(acknowledged_, 1);
        if (startSegment()) return true;
        error = "cannot write in the spool folder " + config_.dir.string() + ": " + std::strerror(errno);
        return false;
    }
    Segment& last = segments_.back();
    const fs::path path = pathOf(last.first);
    writeFd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (writeFd_ < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    reader_.segment = last.first;
    reader_.fd = ::dup(writeFd_);
    nextNumber_ = last.first;
    Message m;
    std::uint64_t whole = 0;
    for (std::uint64_t number = 0; nextInSegment(m, number) && number == nextNumber_; whole = reader_.offset)
        ++nextNumber_;
    closeReader();
    if (whole < last.bytes) {
        if (::ftruncate(writeFd_, static_cast<off_t>(whole)) != 0) {
            error = "cannot repair " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        say("dropped a torn record (" + std::to_string(last.bytes - whole) + " bytes) at the end of " + path.string());
        bytes_ -= last.bytes - whole;
        last.bytes = whole;
    }
    return true;
}

// Segments whose every record is acknowledged; the one written to stays.
void Spool::deleteAcknowledged() {
    while (segments_.size() > 1 && segments_[1].first <= acknowledged_) {
        if (reader_.segment == segments_.front().first) closeReader();
        std::error_code ignored;
        fs::remove(pathOf(segments_.front().first), ignored);
        bytes_ -= segments_.front().bytes;
        segments_.pop_front();
    }
}

// A new segment for the records from nextNumber_ on; false, errno set,
// when it cannot be made.
bool Spool::startSegment() {
    const fs::path path = pathOf(nextNumber_);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    writeFd_ = fd;
    segments_.push_back({nextNumber_, 0});
    return true;
}

// Closes a segment that has records when recordBytes more would take it
// beyond its size, and begins the next. A full segment is flushed to the
// disk once, here, so a power cut can only tear the one being written.
bool Spool::roll(std::uint64_t recordBytes) {
    if (writeFd_ >= 0) {
        const std::uint64_t now = segments_.back().bytes;
        if (now == 0 || now + recordBytes <= config_.segmentBytes) return true;
        ::fdatasync(writeFd_);
        ::close(writeFd_);
        writeFd_ = -1;
    }
    return startSegment();
}

std::optional<std::uint64_t> Spool::append(const Message& message) {
    encode(record_, message, nextNumber_);
    if (!roll(record_.size())) {
        refused(errno);
        return std::nullopt;
    }
    Segment& last = segments_.back();
    if (!writeAll(writeFd_, record_)) {
        const int error = errno;
        // A part written would end the segment in a torn record.
        if (::ftruncate(writeFd_, static_cast<off_t>(last.bytes)) != 0) {
            ::close(writeFd_);
            writeFd_ = -1;  // the next write begins a new segment
        }
        refused(error);
        return std::nullopt;
    }
    last.bytes += record_.size();
    bytes_ += record_.size();
    if (refusing_) {
        refusing_ = false;
        say("the spool at " + config_.dir.string() + " is written again");
    }
    return nextNumber_++;
}

// A row the disk would not take: said when it begins (the caller counts it).
void Spool::refused(int error) {
    if (refusing_) return;
    refusing_ = true;
    say("cannot write the spool at " + config_.dir.string() + " (" + std::strerror(error) +
        "): rows for the broker that cannot wait in memory are dropped until it can be written again");
}

bool Spool::read(Message& message) {
    while (readNumber_ < nextNumber_) {
        std::uint64_t number = 0;
        if (!moveReader() || !nextInSegment(message, number)) {
            skipDamaged();
            continue;
        }
        if (number < readNumber_) continue;  // acknowledged before the spool was opened
        // A gap in the numbers is damage: the rows in it are lost.
        dropped_ += number - readNumber_;
        message.seq = number;
        message.mid = 0;
        readNumber_ = number + 1;
        return true;
    }
    return false;
}

// Puts the reader on the segment that holds readNumber_.
bool Spool::moveReader() {
    auto holder = std::upper_bound(segments_.begin(), segments_.end(), readNumber_,
                                   [](std::uint64_t n, const Segment& s) { return n < s.first; });
    if (holder == segments_.begin()) return false;
    const std::uint64_t first = std::prev(holder)->first;
    if (reader_.segment != first) {
        closeReader();
        reader_.segment = first;
        reader_.offset = 0;
    }
    if (reader_.fd < 0) reader_.fd = ::open(pathOf(first).c_str(), O_RDONLY | O_CLOEXEC);
    return reader_.fd >= 0;
}

// The record at the reader's offset, checked whole; false at the end of the
// segment or at damage.
bool Spool::nextInSegment(Message& m, std::uint64_t& number) {
    if (!readAhead(reader_.offset, kHeader)) return false;
    const char* h = reader_.buffer.data() + (reader_.offset - reader_.bufferAt);
    const std::size_t topic = getN(h + 16, 2);
    const std::uint64_t payload = getN(h + 20, 4);
    if (getN(h, 4) != kMagic || payload > kLongestPayload) return false;
    const std::size_t whole = kHeader + topic + payload;
    if (!readAhead(reader_.offset, whole)) return false;
    h = reader_.buffer.data() + (reader_.offset - reader_.bufferAt);
    if (checksum(h + 8, whole - 8) != getN(h + 4, 4)) return false;
    number = getN(h + 8, 8);
    m.topic.assign(h + kHeader, topic);
    m.payload.assign(h + kHeader + topic, payload);
    m.retain = (getN(h + 18, 2) & kRetained) != 0;
    reader_.offset += whole;
    return true;
}

// Whether length bytes from offset are in the buffer, reading them when not.
bool Spool::readAhead(std::uint64_t offset, std::size_t length) {
    Reader& r = reader_;
    if (offset >= r.bufferAt && offset + length <= r.bufferAt + r.buffer.size()) return true;
    r.buffer.resize(std::max(length, kReadAhead));
    ssize_t n = -1;
    do n = ::pread(r.fd, r.buffer.data(), r.buffer.size(), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    r.buffer.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    r.bufferAt = offset;
    return r.buffer.size() >= length;
}

// The reader's segment cannot be read on from where it stands: the rest of
// its rows are lost, counted, and reading goes on with the next segment
// (or, in the one written to, after what is there now).
void Spool::skipDamaged() {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), readNumber_,
                                  [](std::uint64_t n, const Segment& s) { return n < s.first; });
    const std::uint64_t next = after == segments_.end() ? nextNumber_ : after->first;
    say("the spool at " + config_.dir.string() + " is damaged: " + std::to_string(next - readNumber_) +
        " rows in it are lost");
    dropped_ += next - readNumber_;
    readNumber_ = next;
    if (after == segments_.end()) reader_.offset = segments_.back().bytes;
}

void Spool::markRead() {
    readNumber_ = nextNumber_;
    if (segments_.empty()) return;
    if (reader_.segment != segments_.back().first) {
        closeReader();
        reader_.segment = segments_.back().first;
    }
    reader_.offset = segments_.back().bytes;
}

void Spool::acknowledge(std::uint64_t first) {
    if (first <= acknowledged_) return;
    acknowledged_ = first;
    const std::size_t before = segments_.size();
    deleteAcknowledged();
    const auto now = std::chrono::steady_clock::now();
    if (segments_.size() != before || acknowledged_ == nextNumber_ || now - savedAt_ >= kSaveEvery) savePosition();
}

std::optional<std::uint64_t> Spool::dropBeyondLimit() {
    if (bytes_ <= config_.limitBytes) return std::nullopt;
    // The segment written to cannot go: a new one is begun first.
    if (segments_.size() == 1 && (segments_.back().bytes == 0 || !roll(config_.segmentBytes + 1))) return std::nullopt;
    const Segment gone = segments_.front();
    const std::uint64_t end = segments_[1].first;
    if (readNumber_ < end) {
        dropped_ += end - std::max(readNumber_, gone.first);
        readNumber_ = end;
    }
    if (reader_.segment == gone.first) closeReader();
    std::error_code ignored;
    fs::remove(pathOf(gone.first), ignored);
    bytes_ -= gone.bytes;
    segments_.pop_front();
    return end;
}

// Written in place: 16 bytes, within one sector, checked by a checksum in
// case they are torn all the same (then everything kept is sent again).
void Spool::savePosition() {
    std::string data;
    put64(data, acknowledged_);
    put32(data, checksum(data.data(), 8));
    put32(data, kMagic);
    if (::pwrite(positionFd_, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size())) saved_ = acknowledged_;
    savedAt_ = std::chrono::steady_clock::now();
}

void Spool::closeReader() {
    if (reader_.fd >= 0) ::close(reader_.fd);
    reader_.fd = -1;
    reader_.segment = 0;
    reader_.offset = 0;
    reader_.buffer.clear();
    reader_.bufferAt = 0;
}

fs::path Spool::pathOf(std::uint64_t first) const {
    char name[32];
    std::snprintf(name, sizeof name, "%020llu", static_cast<unsigned long long>(first));
    return config_.dir / (std::string(name) + std::string(kSuffix));
}

void Spool::say(const std::string& text) const {
    if (config_.say) config_.say(text);
}

}  // namespace quellix::publish
