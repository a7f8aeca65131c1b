// The stored-settings list, as kept with a window or in a file:
//
//   # comment lines and blank lines are ignored
//   bps = 19200
//   flowflag = 0x80000001
//   paritymode = '無し'
//   XonChar = 0x13
//   flow = [dfBinary, dfOutX]
//
// One "name = value" a line, the names of the published properties, each at
// most once. Integers are decimal with an optional minus, or hexadecimal after
// 0x (a 32-bit pattern: 0x80000000 sets bit 31). Texts stand in single quotes,
// in UTF-8, a quote inside written twice (''). Characters are integers from 0
// to 255. flow is a set of rsflow names in brackets, separated by commas.
// Blanks around names and values do not matter; a line ending CR LF is fine.
//
// The values are applied in the published order, whatever the order of the
// lines: so flow, when listed, replaces what flowflag set. An unknown name, a
// name set twice, a value of the wrong kind or out of range, or a malformed
// line makes the whole list fail with a message naming the line, and then
// nothing is applied.
#include "serial/settingslist.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace quellix::settingslist {

namespace {

enum class Kind { Integer, Text, Character, Flow };

struct Value {
    std::int32_t number = 0;
    std::string text;
    rsflowset flow = 0;
};

using Apply = void (*)(Trs232cSettings&, const Value&);

struct Property {
    std::string_view name;
    Kind kind;
    Apply apply;
};

// The kind of value a field's type takes in the list. A type without one
// stops the build here, so a new property cannot go unread.
template <class T>
constexpr Kind kindof() {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return Kind::Integer;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Kind::Text;
    } else {
        static_assert(std::is_same_v<T, char>, "a published property of a type the list cannot hold");
        return Kind::Character;
    }
}

template <auto field>
void assign(Trs232cSettings& s, const Value& v) {
    auto& target = s.*field;
    using T = std::remove_reference_t<decltype(target)>;
    if constexpr (std::is_same_v<T, std::int32_t>) {
        target = v.number;
    } else if constexpr (std::is_same_v<T, std::string>) {
        target = v.text;
    } else {
        target = static_cast<char>(static_cast<unsigned char>(v.number));
    }
}

#define QUELLIX_LIST_FIELD(type, name, init) Property{#name, kindof<type>(), &assign<&Trs232cSettings::name>},
#define QUELLIX_LIST_VIEW(name) \
    Property{#name, Kind::Flow, [](Trs232cSettings& s, const Value& v) { s.set##name(v.flow); }},

// The published properties in their stored order, which is the order of applying.
constexpr std::array properties{QUELLIX_TRS232C_PROPERTIES(QUELLIX_LIST_FIELD, QUELLIX_LIST_VIEW)};

#undef QUELLIX_LIST_FIELD
#undef QUELLIX_LIST_VIEW

constexpr const auto& flownames = quellix::rs232csettings::rsflownames;

struct Parsed {
    std::optional<Value> value;
    std::size_t line = 0;
};
using Table = std::array<Parsed, properties.size()>;

bool isblank(char c) { return c == ' ' || c == '\t'; }
bool isnamechar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isblank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isblank(s.back())) s.remove_suffix(1);
    return s;
}

// A piece of the input quoted in a message, cut short so that a huge line
// cannot make a huge message.
std::string quoted(std::string_view s) {
    constexpr std::size_t limit = 40;
    if (s.size() <= limit) return "'" + std::string(s) + "'";
    return "'" + std::string(s.substr(0, limit)) + "...'";
}

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal after 0x: a 32-bit pattern, so 0x80000000 sets bit 31.
std::optional<std::int64_t> parsehex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) {
        const int d = hexdigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
        if (v > 0xFFFFFFFFLL) return INT64_MAX;  // out of range, but a number
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

std::optional<std::int64_t> parsedecimal(std::string_view s) {
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 0x80000000LL) return INT64_MAX;
    }
    return negative ? -v : v;
}

// No value: not an integer. INT64_MAX: an integer beyond 32 bits.
std::optional<std::int64_t> parseinteger(std::string_view s) {
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return parsehex(s.substr(2));
    return parsedecimal(s);
}

bool parsenumber(std::string_view s, std::int64_t lo, std::int64_t hi, Value& out, std::string& why) {
    const auto n = parseinteger(s);
    if (!n) {
        why = "needs an integer (decimal, or hexadecimal after 0x), not " + quoted(s);
        return false;
    }
    if (*n < lo || *n > hi) {
        why = "is out of range: " + quoted(s);
        return false;
    }
    out.number = static_cast<std::int32_t>(*n);
    return true;
}

bool parsetext(std::string_view s, Value& out, std::string& why) {
    why = "needs a text in single quotes, not " + quoted(s);
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
    s = s.substr(1, s.size() - 2);
    out.text.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            why = "holds a zero byte in its text";
            return false;
        }
        if (s[i] == '\'' && (i + 1 == s.size() || s[++i] != '\'')) {
            why = "has a lone quote in its text (write a quote as '')";
            return false;
        }
        out.text += s[i];
    }
    return true;
}

bool parseflowelement(std::string_view name, Value& out, std::string& why) {
    for (std::size_t i = 0; i < flownames.size(); ++i) {
        if (flownames[i] == name) {
            out.flow = static_cast<rsflowset>(out.flow | (1u << i));
            return true;
        }
    }
    why = "has an unknown flow element " + quoted(name);
    return false;
}

bool parseflow(std::string_view s, Value& out, std::string& why) {
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
        why = "needs a set such as [dfBinary, dfOutX], not " + quoted(s);
        return false;
    }
    s = trim(s.substr(1, s.size() - 2));
    out.flow = 0;
    while (!s.empty()) {
        const std::size_t comma = s.find(',');
        const std::string_view element = trim(s.substr(0, comma));
        if (element.empty()) {
            why = "has an empty element in its set";
            return false;
        }
        if (!parseflowelement(element, out, why)) return false;
        if (comma == std::string_view::npos) break;
        s = s.substr(comma + 1);
        if (trim(s).empty()) {
            why = "has an empty element in its set";
            return false;
        }
    }
    return true;
}

bool parsevalue(Kind kind, std::string_view s, Value& out, std::string& why) {
    switch (kind) {
    case Kind::Integer: return parsenumber(s, INT32_MIN, INT32_MAX, out, why);
    case Kind::Character: return parsenumber(s, 0, 255, out, why);
    case Kind::Text: return parsetext(s, out, why);
    case Kind::Flow: return parseflow(s, out, why);
    }
    return false;
}

std::optional<std::size_t> findproperty(std::string_view name) {
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name == name) return i;
    return std::nullopt;
}

// One "name = value" line into the table; false with the problem in why.
bool parseassignment(std::string_view line, std::size_t number, Table& table, std::string& why) {
    std::size_t n = 0;
    while (n < line.size() && isnamechar(line[n])) ++n;
    const std::string_view name = line.substr(0, n);
    const std::string_view rest = trim(line.substr(n));
    if (name.empty() || rest.empty() || rest.front() != '=') {
        why = "expected 'name = value', not " + quoted(line);
        return false;
    }
    const auto index = findproperty(name);
    if (!index) {
        why = "unknown setting " + quoted(name);
        return false;
    }
    Parsed& slot = table[*index];
    if (slot.value) {
        why = quoted(name) + " is set twice (first on line " + std::to_string(slot.line) + ")";
        return false;
    }
    Value value;
    if (!parsevalue(properties[*index].kind, trim(rest.substr(1)), value, why)) {
        why = quoted(name) + " " + why;
        return false;
    }
    slot = Parsed{std::move(value), number};
    return true;
}

}  // namespace

bool load(Trs232cSettings& settings, std::string_view text, std::string& error) {
    Table table;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::string why;
        if (!parseassignment(line, number, table, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (table[i].value) properties[i].apply(settings, *table[i].value);
    return true;
}

}  // namespace quellix::settingslist
