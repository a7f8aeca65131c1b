#include "output/rows.h"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <utility>

#include "platform/localtime.h"

namespace quellix {

namespace {

constexpr std::string_view kLevelUnit = "dBm";
constexpr std::string_view kVoltsUnit = "V";

constexpr std::array<std::string_view, 6> kStatusNames = {"ok", "late", "no-reading", "extra", "missing", "gap"};

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

// Appends value with at least `width` digits, zeros in front.
void appendPadded(std::string& out, long value, int width) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    const auto digits = static_cast<int>(end - text.data());
    out.append(static_cast<std::size_t>(width > digits ? width - digits : 0), '0');
    out.append(text.data(), static_cast<std::size_t>(digits));
}

// A CSV field is quoted when it holds a comma, a quote, a CR or an LF, and
// quotes inside are doubled, so any reader of the common CSV rules gets the
// field back. The escaped line and hex field may hold commas and quotes; no
// field written today holds a CR or an LF, but one that did would still be
// read as one field.
void appendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// The escaped texts are printable ASCII, so a JSON string needs only the
// quote and the backslash escaped; a control byte in a text handed over
// unescaped (a name) is written as \u00XX, which JSON requires.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

namespace {

void appendCsv(std::string& out, const RowTexts& t) {
    out += t.time;
    for (std::string_view field :
         {std::string_view(t.elapsed), std::string_view(t.poll), std::string_view(t.line), std::string_view(t.length),
          std::string_view(t.hex), std::string_view(t.reading), std::string_view(t.volts), std::string_view(t.level),
          statusName(t.status), std::string_view(t.away)}) {
        out += ',';
        appendCsvField(out, field);
    }
    out += '\n';
}

// Starts the member `name` of the object being written.
void appendJsonName(std::string& out, std::string_view name) {
    if (out.back() != '{') out += ',';
    appendJsonString(out, name);
    out += ':';
}

// A text member; null when the row does not have the field.
void appendJsonText(std::string& out, std::string_view name, std::optional<std::string_view> text) {
    appendJsonName(out, name);
    if (text) {
        appendJsonString(out, *text);
    } else {
        out += "null";
    }
}

// A number member, written exactly as in the CSV (the volts and level texts,
// 1.228E4 included, are valid JSON numbers); null when the text is empty.
void appendJsonNumber(std::string& out, std::string_view name, std::string_view text) {
    appendJsonName(out, name);
    out += text.empty() ? std::string_view("null") : text;
}

std::optional<std::string_view> presentIf(bool present, std::string_view text) {
    return present ? std::optional<std::string_view>(text) : std::nullopt;
}

}  // namespace

RowTexts RowTexts::of(const Row& row) {
    RowTexts t;
    t.status = row.status;
    t.hasLine = row.line.has_value();
    appendLocalTime(t.time, row.wall);
    appendSeconds(t.elapsed, row.elapsed);
    if (row.poll != 0) appendInteger(t.poll, row.poll);
    if (row.line) appendEscaped(t.line, *row.line);
    if (row.length) appendInteger(t.length, *row.length);
    appendEscaped(t.hex, row.hex);
    if (row.reading) appendInteger(t.reading, *row.reading);
    t.volts = row.volts;
    t.level = row.level;
    if (row.away) appendSeconds(t.away, *row.away);
    appendEpochMilliseconds(t.epochMs, row.wall);
    if (row.seq != 0) {
        appendEpochMilliseconds(t.run, row.run);
        appendInteger(t.seq, row.seq);
    }
    if (row.levelValue && std::isfinite(*row.levelValue)) appendExactFloat(t.levelValue, *row.levelValue);
    return t;
}

void appendJsonObject(std::string& out, const Row& row, std::string_view name) {
    appendJsonObject(out, RowTexts::of(row), name);
}

void appendJsonObject(std::string& out, const RowTexts& t, std::string_view name) {
    out += '{';
    if (!name.empty()) appendJsonText(out, "name", name);
    appendJsonText(out, "time", t.time);
    appendJsonNumber(out, "elapsed_s", t.elapsed);
    appendJsonNumber(out, "poll", t.poll);
    appendJsonText(out, "line", presentIf(t.hasLine, t.line));
    appendJsonNumber(out, "length", t.length);
    // One rule for hex, whatever the row: the field of its reading, or null.
    appendJsonText(out, "hex", presentIf(!t.reading.empty(), t.hex));
    appendJsonNumber(out, "reading", t.reading);
    appendJsonNumber(out, "volts", t.volts);
    appendJsonNumber(out, "level", t.level);
    appendJsonText(out, "status", statusName(t.status));
    appendJsonNumber(out, "away_s", t.away);
    appendJsonNumber(out, "epoch_ms", t.epochMs);
    appendJsonNumber(out, "run", t.run);
    appendJsonNumber(out, "seq", t.seq);
    appendJsonNumber(out, "level_value", t.levelValue);
    appendJsonText(out, "level_unit", kLevelUnit);
    appendJsonText(out, "volts_unit", kVoltsUnit);
    out += '}';
}

Stamp Stamp::now() { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }

std::string_view statusName(Status status) { return kStatusNames[static_cast<std::size_t>(status)]; }

bool parseFormat(std::string_view text, Format& format) {
    if (text == "csv") {
        format = Format::Csv;
    } else if (text == "jsonl") {
        format = Format::Jsonl;
    } else {
        return false;
    }
    return true;
}

std::string_view csvHeader() { return "time,elapsed_s,poll,line,length,hex,reading,volts,level,status,away_s\n"; }

void appendRow(std::string& out, const Row& row, Format format, std::string_view name) {
    appendRow(out, RowTexts::of(row), format, name);
}

void appendRow(std::string& out, const RowTexts& texts, Format format, std::string_view name) {
    if (format == Format::Csv) {
        appendCsv(out, texts);
    } else {
        appendJsonObject(out, texts, name);
        out += '\n';
    }
}

void appendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
}

void appendLocalTime(std::string& out, std::chrono::system_clock::time_point wall) {
    using namespace std::chrono;
    // Whole seconds go through the C library, which knows the time zone;
    // floor keeps times before 1970 on the right second.
    const auto seconds = floor<std::chrono::seconds>(wall);
    const auto ms = duration_cast<milliseconds>(wall - seconds).count();
    const LocalTime zoned = localTime(system_clock::to_time_t(seconds));
    const std::tm& local = zoned.fields;
    appendPadded(out, local.tm_year + 1900L, 4);
    for (const auto& [separator, value] :
         {std::pair{'-', local.tm_mon + 1}, std::pair{'-', local.tm_mday}, std::pair{'T', local.tm_hour},
          std::pair{':', local.tm_min}, std::pair{':', local.tm_sec}}) {
        out += separator;
        appendPadded(out, value, 2);
    }
    out += '.';
    appendPadded(out, static_cast<long>(ms), 3);
    const long offset = zoned.offsetSeconds / 60;  // minutes east of UTC
    out += offset < 0 ? '-' : '+';
    appendPadded(out, (offset < 0 ? -offset : offset) / 60, 2);
    out += ':';
    appendPadded(out, (offset < 0 ? -offset : offset) % 60, 2);
}

void appendEpochMilliseconds(std::string& out, std::chrono::system_clock::time_point wall) {
    appendInteger(out, std::chrono::floor<std::chrono::milliseconds>(wall.time_since_epoch()).count());
}

void appendExactFloat(std::string& out, float value) {
    // Every float is a double exactly; the double's shortest round-trip text
    // brings it back unchanged, where the float's own shortest text (14.1
    // for 14.100000381469727) would be read as a different double.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value)).ptr;
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void appendSeconds(std::string& out, std::chrono::steady_clock::duration d) {
    // Integer milliseconds, so no locale and no binary fraction can change
    // the text.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms < 0) {
        out += '-';
        ms = -ms;
    }
    appendInteger(out, ms / 1000);
    out += '.';
    appendPadded(out, static_cast<long>(ms % 1000), 3);
}

}  // namespace quellix
