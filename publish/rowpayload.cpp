/*
 * Turns one published JSON object back into a Row in two passes. sax_parse first feeds Collector,
 * which gathers the top-level members into a flat map; readStatus, readWhen and readLine then look
 * up the members they need by key, so the order in the payload does not matter. The readers of
 * single optional members share one contract: a wrong kind gives false with reason set, an absent
 * or null member gives true with the output untouched, so the caller picks the default. The row is
 * built in a local and moved to the caller only after every check has passed.
 */
#include "publish/rowpayload.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace quellix::publish {

namespace {

using Json = nlohmann::json;

// One member's value as read. Numbers keep their text: a float's as it
// stood in the payload (the library hands it over beside the value); an
// integer's as printed again, which is the same text, as JSON writes an
// integer one way only (-0 aside, which the row's formats never write).
struct Value {
    // The library reports an integer without a minus sign as Unsigned and one with it as Integer,
    // so 7 and -7 arrive as different kinds. One too large for 64 bits arrives as Float.
    enum class Kind { Null, Integer, Unsigned, Float, String, Other };
    Kind kind = Kind::Null;
    std::string text;
    // Set for Kind::Integer only, as whole is for Kind::Unsigned only; otherwise they stay 0, so
    // kind must be checked before either is used.
    std::int64_t integer = 0;
    std::uint64_t whole = 0;

    bool number() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
};

using Fields = std::map<std::string, Value, std::less<>>;

// The longest 64-bit values take 20 characters, sign included, so the buffer cannot run out.
// to_chars writes no terminating zero, which is why the length comes from the end pointer.
template <typename Integer>
std::string integerText(Integer value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), static_cast<std::size_t>(end - text.data()));
}

// The library's events, gathered into the members of one object. A member
// that holds an array or an object is kept as such, without its content
// (no member of a row does; a newer recorder's may); anything but an object
// at the top ends the parse. Errors come here rather than as exceptions.
class Collector {
public:
    explicit Collector(std::string& reason) : reason_(reason) {}

    Fields fields;

    // An empty Value has Kind::Null, which member() treats as absent. A later null therefore also
    // cancels an earlier duplicate: {"seq":5,"seq":null} reads as having no seq.
    bool null() { return put({}); }
    bool boolean(bool) { return put({Value::Kind::Other, {}, 0, 0}); }
    bool number_integer(Json::number_integer_t v) { return put({Value::Kind::Integer, integerText(v), v, 0}); }
    bool number_unsigned(Json::number_unsigned_t v) { return put({Value::Kind::Unsigned, integerText(v), 0, v}); }
    bool number_float(Json::number_float_t, const Json::string_t& s) { return put({Value::Kind::Float, s, 0, 0}); }
    bool string(Json::string_t& s) { return put({Value::Kind::String, std::move(s), 0, 0}); }
    // JSON text has no binary values; the library's event interface requires the method all the
    // same.
    bool binary(Json::binary_t&) { return put({Value::Kind::Other, {}, 0, 0}); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(Json::string_t& k) {
        // Depth 1 is the row's own object. Keys further in are dropped, as put() drops their
        // values.
        if (depth_ == 1) key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        return refuse(std::string("is not JSON (") + e.what() + ")");
    }

private:
    // The container is recorded under its key before the depth grows, since put() stores at depth
    // 1 only. In {"a":[1,{"b":2}],"seq":7} the depth goes 1, 2, 3, 2, 1: a is kept as Other, 1 and
    // b are dropped, and seq is stored as 7.
    bool open(bool object) {
        if (depth_ == 0 && !object) return refuse("is not a JSON object");
        if (depth_ >= 1 && !put({Value::Kind::Other, {}, 0, 0})) return false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool put(Value v) {
        if (depth_ == 0) return refuse("is not a JSON object");
        // Of duplicate keys the last one wins.
        if (depth_ == 1) fields.insert_or_assign(key_, std::move(v));
        return true;
    }
    bool refuse(std::string why) {
        reason_ = std::move(why);
        return false;
    }

    std::string& reason_;
    std::string key_;
    int depth_ = 0;
};

// Returns false so that a reader can set the reason and fail in one statement.
bool wrongKind(std::string& reason, std::string_view key, std::string_view wanted) {
    reason = "has a \"" + std::string(key) + "\" that is not " + std::string(wanted);
    return false;
}

// The member's value, or null when it is absent or null.
const Value* member(const Fields& fields, std::string_view key) {
    // The map's std::less<> lets find compare with a string_view without building a std::string.
    const auto it = fields.find(key);
    return it == fields.end() || it->second.kind == Value::Kind::Null ? nullptr : &it->second;
}

bool readWhole(const Fields& f, std::string_view key, std::optional<std::uint64_t>& out, std::string& reason) {
    const Value* v = member(f, key);
    if (v == nullptr) return true;
    // Negative numbers arrive as Integer and 5.0 as Float, so both are refused here.
    if (v->kind != Value::Kind::Unsigned) return wrongKind(reason, key, "a whole number from 0");
    out = v->whole;
    return true;
}

bool readInteger(const Fields& f, std::string_view key, std::optional<std::int64_t>& out, std::string& reason) {
    const Value* v = member(f, key);
    if (v == nullptr) return true;
    // Both integer kinds must be taken: an ordinary positive epoch_ms arrives as Unsigned. It is
    // compared with the int64 maximum before the cast, so a larger value is refused, not wrapped
    // to a negative one.
    if (v->kind == Value::Kind::Integer) {
        out = v->integer;
    } else if (v->kind == Value::Kind::Unsigned && v->whole <= std::numeric_limits<std::int64_t>::max()) {
        out = static_cast<std::int64_t>(v->whole);
    } else {
        return wrongKind(reason, key, "a whole number");
    }
    return true;
}

// A number's text as written; empty for null.
bool readNumberText(const Fields& f, std::string_view key, std::string& out, std::string& reason) {
    const Value* v = member(f, key);
    if (v == nullptr) return true;
    if (!v->number()) return wrongKind(reason, key, "a number");
    out = v->text;
    return true;
}

bool readDouble(const Fields& f, std::string_view key, std::optional<double>& out, std::string& reason) {
    std::string text;
    if (!readNumberText(f, key, text, reason)) return false;
    // A JSON number has at least one character, so empty text can only mean absent or null.
    if (text.empty()) return true;
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole text must be consumed, and a value outside double's range is refused through ec.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d))
        return wrongKind(reason, key, "a finite number");
    out = d;
    return true;
}

// Seconds with their milliseconds (12.345) as a duration.
bool readSeconds(const Fields& f, std::string_view key, std::optional<std::chrono::steady_clock::duration>& out,
                 std::string& reason) {
    std::optional<double> seconds;
    if (!readDouble(f, key, seconds, reason)) return false;
    if (!seconds) return true;
    if (std::fabs(*seconds) > 9e12) return wrongKind(reason, key, "a duration in seconds");
    // Rounded, not cut off: a product that falls just below 12345 for 12.345 still gives 12345 ms.
    out = std::chrono::milliseconds(std::llround(*seconds * 1000.0));
    return true;
}

// A text as appendEscaped wrote it, back to its bytes.
bool readEscaped(const Fields& f, std::string_view key, std::optional<std::string>& out, std::string& reason) {
    const Value* v = member(f, key);
    if (v == nullptr) return true;
    std::string bytes;
    // The library has already undone JSON's own escaping, so this is a second layer: \\x0D in the
    // payload is \x0D here and becomes the single byte 13.
    if (v->kind != Value::Kind::String || !unescapeBytes(v->text, bytes))
        return wrongKind(reason, key, "a text with only \\\\ and \\xNN escapes");
    out = std::move(bytes);
    return true;
}

bool readStatus(const Fields& f, Status& status, std::string& reason) {
    const Value* v = member(f, "status");
    // Unlike the optional members, an absent or null status is an error, so {} is refused here.
    if (v == nullptr || v->kind != Value::Kind::String) return wrongKind(reason, "status", "a row's status");
    for (const Status s : {Status::Ok, Status::Late, Status::NoReading, Status::Extra, Status::Missing, Status::Gap}) {
        // Compared with statusName's own texts, so the spelling is not repeated here. A Status
        // missing from the list above would be refused.
        if (statusName(s) == v->text) {
            status = s;
            return true;
        }
    }
    return wrongKind(reason, "status", "a row's status");
}

std::chrono::system_clock::time_point wallOf(std::int64_t epochMs) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(epochMs)));
}

// The members that tell when the row was and which row it is.
bool readWhen(const Fields& f, Row& row, std::string& reason) {
    std::optional<std::int64_t> epoch, run;
    std::optional<std::uint64_t> poll, seq;
    std::optional<std::chrono::steady_clock::duration> elapsed;
    if (!readInteger(f, "epoch_ms", epoch, reason) || !readInteger(f, "run", run, reason) ||
        !readWhole(f, "poll", poll, reason) || !readWhole(f, "seq", seq, reason) ||
        !readSeconds(f, "elapsed_s", elapsed, reason) || !readSeconds(f, "away_s", row.away, reason))
        return false;
    if (!epoch) {
        reason = "has no epoch_ms";
        return false;
    }
    row.wall = wallOf(*epoch);
    // A missing run becomes the clock's epoch, the same value that a run of 0 gives.
    row.run = run ? wallOf(*run) : std::chrono::system_clock::time_point{};
    row.poll = poll.value_or(0);
    row.seq = seq.value_or(0);
    row.elapsed = elapsed.value_or(std::chrono::steady_clock::duration{});
    return true;
}

// The line and the fields decoded from it.
bool readLine(const Fields& f, Row& row, std::string& reason) {
    std::optional<std::string> hex;
    std::optional<std::uint64_t> length;
    std::optional<std::int64_t> reading;
    std::optional<double> levelValue;
    if (!readEscaped(f, "line", row.line, reason) || !readEscaped(f, "hex", hex, reason) ||
        !readWhole(f, "length", length, reason) || !readInteger(f, "reading", reading, reason) ||
        !readNumberText(f, "volts", row.volts, reason) || !readNumberText(f, "level", row.level, reason) ||
        !readDouble(f, "level_value", levelValue, reason))
        return false;
    constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
    constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
    // Checked before the cast below narrows it: 3000000000 is above 2147483647 and is refused.
    if (reading && (*reading < kLow || *reading > kHigh)) return wrongKind(reason, "reading", "a 32-bit reading");
    row.hex = hex.value_or(std::string());
    if (length) row.length = static_cast<std::size_t>(*length);
    if (reading) row.reading = static_cast<std::int32_t>(*reading);
    if (levelValue) row.levelValue = static_cast<float>(*levelValue);
    return true;
}

}  // namespace

// On false, bytes holds what was decoded up to the bad escape, so a caller must not use it.
bool unescapeBytes(std::string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            // Steps over the second backslash so that it cannot begin another escape: \\x41 gives
            // a backslash followed by the plain text x41.
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x') {
            unsigned value = 0;
            const char* first = text.data() + i + 2;
            const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
            // Both characters must be hex digits. For \x4g the conversion stops after the 4, so
            // end is one short and the text is refused.
            if (ec != std::errc() || end != first + 2) return false;
            bytes += static_cast<char>(value);
            // Three here and one from the loop pass the four characters of \xNN.
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

bool parseRowPayload(std::string_view json, Row& row, std::string& reason, std::string* name) {
    Collector collector(reason);
    // Parsing is strict by default, so anything but white space after the closing brace also
    // fails. Either way the reason is already set through the collector's reference.
    if (!Json::sax_parse(json.begin(), json.end(), &collector)) return false;
    const Fields& f = collector.fields;
    Row r;
    if (!readStatus(f, r.status, reason) || !readWhen(f, r, reason) || !readLine(f, r, reason)) return false;
    if (name != nullptr) {
        // Taken as plain JSON text, without unescapeBytes. It is checked before row is assigned,
        // so a bad name leaves both outputs as they were.
        const Value* n = member(f, "name");
        if (n != nullptr && n->kind != Value::Kind::String) return wrongKind(reason, "name", "a text");
        *name = n != nullptr ? n->text : std::string();
    }
    row = std::move(r);
    return true;
}

}  // namespace quellix::publish
