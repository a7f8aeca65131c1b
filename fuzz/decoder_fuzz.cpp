// Fuzzes the reading decoder: arbitrary bytes, cut into receive
// notifications at arbitrary points, some reads failing, some notifications
// after a quiet spell, go through one quellix::LineDecoder (with a small
// bound on the line, so that the bound is reached often). A plain model of
// the line rules written here says what every notification must leave
// behind, and each completed line's figures must read back (parse the texts)
// as the reading, volts and level.
//
// Input: a control byte per notification (low 6 bits: how many bytes it
// takes; bit 6: every third read of it fails; bit 7: it comes after a quiet
// spell longer than the decoder's gap), then the bytes.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/decoder.h"
#include "core/numfmt.h"
#include "tests/support/memorydisplay.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "decoder invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A source over one notification's bytes in which reads may fail.
class Source final : public quellix::ByteSource {
public:
    Source(std::string bytes, bool failing) : bytes_(std::move(bytes)), failing_(failing) {}
    std::int32_t inqueuecount() override { return static_cast<std::int32_t>(bytes_.size() - next_); }
    bool readchar(std::uint8_t& b) override {
        if (failing_ && ++reads_ % 3 == 0) return false;
        b = static_cast<std::uint8_t>(bytes_[next_++]);
        return true;
    }

private:
    std::string bytes_;
    std::size_t next_ = 0;
    bool failing_;
    unsigned reads_ = 0;
};

// What a completed line wrote: the line itself and the hex field kept in its
// notification, and the figure texts.
struct Completed {
    std::string line;
    std::string hex;
    std::string length, reading, volts, level;
};

// Records the texts of every completed line as the window shows them.
class CheckingDisplay final : public quellix::MemoryDisplay {
public:
    void lineCompleted(const quellix::DecodedLine& line) override {
        MemoryDisplay::lineCompleted(line);
        lines.push_back(current());
    }
    std::vector<Completed> lines;

private:
    Completed current() const {
        using quellix::Field;
        return {field(Field::LastLine), field(Field::Hex),   field(Field::Length),
                field(Field::Reading),  field(Field::Volts), field(Field::Level)};
    }
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reading by the rule: hex digits up to the first other character.
std::int32_t referenceReading(const std::string& hex) {
    std::int32_t value = 0;
    for (char c : hex) {
        if (hexValue(c) < 0) break;
        value = value * 16 + hexValue(c);
    }
    return value;
}

constexpr std::size_t kBound = 40;

// The line rules: the line carries over from one notification to the next
// unless a quiet spell came between; zero bytes add nothing; bytes beyond the
// bound are counted, not kept; CR completes a line with its true length; a
// 20-byte line sets the hex field kept for the later lines of its notification.
struct Model {
    std::string line;
    std::size_t dropped = 0;

    // In milliseconds of the run's clock: a line is dropped once it has had
    // no byte for longer than the gap, whatever came between (empty
    // notifications too).
    long lastByte = -1;

    std::vector<Completed> notification(const std::string& bytes, long now) {
        if (lastByte < 0 || now - lastByte > 500) {
            line.clear();
            dropped = 0;
        }
        if (!bytes.empty()) lastByte = now;
        std::vector<Completed> lines;
        std::string hex;
        for (char c : bytes) {
            if (c == '\r') {
                const std::size_t length = line.size() + dropped;
                if (length == 20) hex = line.substr(15, 4);
                lines.push_back({line, hex, std::to_string(length), {}, {}, {}});
                line.clear();
                dropped = 0;
            } else if (c != '\0') {
                if (line.size() < kBound)
                    line += c;
                else
                    ++dropped;
            }
        }
        return lines;
    }
};

double number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    check(!text.empty() && *end == '\0', "a figure is not a number");
    return value;
}

// A failed read takes no byte: every third read fails, so the reads needed
// for n bytes include the failures among them.
int failedReads(std::size_t bytes) {
    int failures = 0;
    unsigned reads = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        while (++reads % 3 == 0) ++failures;
    return failures;
}

// The figures shown for a completed line read back as what they stand for.
void checkFigures(const Completed& shown, const Completed& c) {
    check(shown.length == c.length, "length field");
    const std::int32_t reading = referenceReading(c.hex);
    check(reading >= 0 && reading <= 0xFFFF, "reading out of range");
    check(shown.reading == std::to_string(reading), "reading field");
    const float volts = quellix::voltsOf(reading);
    check(static_cast<float>(number(shown.volts)) == volts, "volts text does not round-trip");
    const double level = quellix::levelOf(volts);
    const double shownLevel = number(shown.level);
    const double magnitude = std::fabs(level);
    const double tolerance = magnitude < 999.95 ? 0.05 : magnitude < 9999.5 ? 0.5 : 5.0;
    check(std::fabs(shownLevel - level) <= tolerance * 1.0001, "level text is not the level");
}

struct Run {
    quellix::LineDecoder::Clock::time_point now{};
    quellix::LineDecoder decoder{[this] { return now; }, std::chrono::milliseconds(500), kBound};
    CheckingDisplay display;
    Model model;
    long nowMs = 0;

    void notification(const std::string& bytes, bool failing, bool afterQuiet) {
        const long step = afterQuiet ? 1000 : 1;
        nowMs += step;
        now += std::chrono::milliseconds(step);
        Source source(bytes, failing);
        const int activations = display.activations();
        const int errors = display.readErrors();
        display.lines.clear();
        decoder.receive(source, display);
        const std::vector<Completed> expected = model.notification(bytes, nowMs);
        check(display.lines.size() == expected.size(), "number of completed lines");
        check(display.lineText() == model.line, "line field after the notification");
        check(display.lineText().size() <= kBound, "line field beyond the bound");
        check(display.activations() == activations + 1, "terminal named once per notification");
        check(display.readErrors() - errors == (failing ? failedReads(bytes.size()) : 0),
              "one message per failed read");
        for (std::size_t i = 0; i < expected.size(); ++i) {
            check(display.lines[i].line == expected[i].line, "completed line text");
            check(display.lines[i].hex == expected[i].hex, "kept hex field");
            checkFigures(display.lines[i], expected[i]);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run run;
    run.display.appendLine('?');  // left over from an earlier measurement: must go
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t take = std::min<std::size_t>(control & 0x3F, size - at);
        run.notification(std::string(reinterpret_cast<const char*>(data + at), take), (control & 0x40) != 0,
                         (control & 0x80) != 0);
        at += take;
    }
    return 0;
}
