#include "tests/reliability/harness.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/portsource.h"
#include "serial/comthd.h"

namespace quellix::test {

namespace {

// Reads through the component as the window's source does, counting bytes.
class CountingSource final : public ByteSource {
public:
    CountingSource(Trs232c& port, std::atomic<std::uint64_t>& taken) : source_(port), taken_(taken) {}
    std::int32_t inqueuecount() override { return source_.inqueuecount(); }
    bool readchar(std::uint8_t& b) override {
        if (!source_.readchar(b)) return false;
        taken_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

private:
    PortSource source_;
    std::atomic<std::uint64_t>& taken_;
};

std::string windowSettings() {
    std::ifstream in(QUELLIX_WINDOW_SETTINGS);
    if (!in) throw std::runtime_error("cannot read " QUELLIX_WINDOW_SETTINGS);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void CountingDisplay::clearLine() {
    model_.clearLine();
    std::lock_guard lock(mutex_);
    lineField_ = 0;
}

void CountingDisplay::appendLine(std::uint8_t b) {
    model_.appendLine(b);
    // As in every display, a zero byte leaves the line field as it was.
    if (b == 0) return;
    std::lock_guard lock(mutex_);
    longest_ = std::max(longest_, ++lineField_);
}

void CountingDisplay::line(std::string& out) const { model_.line(out); }

void CountingDisplay::lineCompleted(const DecodedLine& line) {
    model_.lineCompleted(line);
    std::lock_guard lock(mutex_);
    // Long runs keep the recent lines only, so the record itself cannot
    // look like growth.
    if (lines_.size() >= kKeptLines) lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
    lines_.emplace_back(line.text);
    ++lineCount_;
}

void CountingDisplay::passEnded() {
    model_.passEnded();
    std::lock_guard lock(mutex_);
    ++notifications_;  // the decoder names the terminal once at the end of every pass
}

void CountingDisplay::readError() {
    {
        std::lock_guard lock(mutex_);
        ++readErrors_;
    }
    model_.readError();
}

std::vector<std::string> CountingDisplay::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t CountingDisplay::lineCount() const {
    std::lock_guard lock(mutex_);
    return lineCount_;
}

std::size_t CountingDisplay::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::size_t CountingDisplay::readErrors() const {
    std::lock_guard lock(mutex_);
    return readErrors_;
}

std::size_t CountingDisplay::longestLineField() const {
    std::lock_guard lock(mutex_);
    return longest_;
}

DecodingPort::DecodingPort() : port_(nullptr) {
    std::string error;
    if (!port_.loadsettings(windowSettings(), error)) throw std::runtime_error(error);
    port_.bps = 19200;
    // Nobody sits at the keyboard: a read-error message is answered as soon
    // as it shows, so the monitor goes on as it does once a user has clicked OK.
    model_.setReadErrorHook([this] { model_.dismissReadError(); });
    port_.OnRXCHAR = [this](TObject* sender) {
        monitor_.store(sender);
        CountingSource source(port_, taken_);
        decoder_.receive(source, display_);
    };
    port_.OnClose = [this](TObject*) { monitor_.store(nullptr); };
}

// Closing first: the monitor writes the display and the counters.
DecodingPort::~DecodingPort() { port_.close(); }

bool DecodingPort::open(const std::string& path) {
    decoder_.reset(display_);
    port_.portname = path;
    return port_.open();
}

unsigned DecodingPort::failedWaits() {
    auto* monitor = dynamic_cast<tcommthread*>(monitor_.load());
    return monitor != nullptr ? monitor->failedwaits() : 0;
}

std::uint64_t DecodingPort::bytesTaken() const { return taken_.load(std::memory_order_relaxed); }

}  // namespace quellix::test
