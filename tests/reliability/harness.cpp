#include "tests/reliability/harness.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/portsource.h"
#include "serial/comthd.h"

namespace quellix::reliability {

namespace {

// Reads through the component as the window's source does, counting bytes.
class CountingSource final : public PortSource {
public:
    CountingSource(Trs232c& port, std::atomic<std::uint64_t>& taken) : PortSource(port), taken_(taken) {}
    bool readchar(std::uint8_t& b) override {
        if (!PortSource::readchar(b)) return false;
        taken_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

private:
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

void SharedDisplay::clearLine() {
    std::lock_guard lock(mutex_);
    display_.clearLine();
}

void SharedDisplay::appendLine(std::uint8_t b) {
    std::lock_guard lock(mutex_);
    display_.appendLine(b);
    if (display_.lineText().size() > longest_) longest_ = display_.lineText().size();
}

void SharedDisplay::line(std::string& out) const {
    std::lock_guard lock(mutex_);
    display_.line(out);
}

void SharedDisplay::setField(Field f, std::string_view text) {
    std::lock_guard lock(mutex_);
    display_.setField(f, text);
    if (f != Field::LastLine) return;
    // Long runs keep the recent lines only, so the record itself cannot
    // look like growth.
    if (lines_.size() >= kKeptLines) lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
    lines_.emplace_back(text);
    ++lineCount_;
}

void SharedDisplay::activateTerminal() {
    std::lock_guard lock(mutex_);
    ++notifications_;  // the decoder names the terminal once at the end of every pass
    display_.activateTerminal();
}

void SharedDisplay::readError() {
    std::lock_guard lock(mutex_);
    display_.readError();
}

std::string SharedDisplay::field(Field f) const {
    std::lock_guard lock(mutex_);
    return display_.field(f);
}

std::vector<std::string> SharedDisplay::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t SharedDisplay::lineCount() const {
    std::lock_guard lock(mutex_);
    return lineCount_;
}

std::size_t SharedDisplay::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::size_t SharedDisplay::readErrors() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(display_.readErrors());
}

std::size_t SharedDisplay::longestLineField() const {
    std::lock_guard lock(mutex_);
    return longest_;
}

DecodingPort::DecodingPort() : port_(nullptr) {
    std::string error;
    if (!port_.loadsettings(windowSettings(), error)) throw std::runtime_error(error);
    port_.bps = 19200;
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

}  // namespace quellix::reliability
