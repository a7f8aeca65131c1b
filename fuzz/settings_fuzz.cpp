// Fuzzes the stored-settings list and the parity and stop-bit tables.
//
// Any text goes to Trs232c::loadsettings. A refused list must leave every
// setting as it was and say why; an accepted one must come out the same when
// its values are written back as a list and loaded into a fresh component,
// and the line settings built from it must follow the tables, which are
// written out again here. The raw text is also looked up in both tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial/portsettings.h"
#include "serial/rs232c.h"

using namespace quellix::comm;

namespace {

namespace ps = quellix::portsettings;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "settings invariant broken: %s\n", what);
        std::abort();
    }
}

// The published properties alone, without the component around them.
const Trs232cSettings& values(const Trs232c& p) { return p; }

std::optional<BYTE> referenceStopbits(std::string_view t) {
    if (t == "1") return ONESTOPBIT;
    if (t == "1.5") return ONE5STOPBITS;
    if (t == "2") return TWOSTOPBITS;
    return std::nullopt;
}

std::optional<BYTE> referenceParity(std::string_view t) {
    static const std::pair<BYTE, std::string_view> table[] = {
        {NOPARITY, "無し"},          {NOPARITY, "なし"},         {ODDPARITY, "奇数"},      {ODDPARITY, "きすう"},
        {ODDPARITY, "ODD"},          {ODDPARITY, "odd"},         {ODDPARITY, "ＯＤＤ"},    {ODDPARITY, "ｏｄｄ"},
        {EVENPARITY, "偶数"},        {EVENPARITY, "ぐうすう"},   {EVENPARITY, "EVEN"},     {EVENPARITY, "even"},
        {EVENPARITY, "ＥＶＥＮ"},    {EVENPARITY, "ｅｖｅｎ"},   {MARKPARITY, "マーク"},   {MARKPARITY, "まーく"},
        {MARKPARITY, "MARK"},        {MARKPARITY, "mark"},       {MARKPARITY, "ＭＡＲＫ"}, {MARKPARITY, "ｍａｒｋ"},
        {SPACEPARITY, "スペース"},   {SPACEPARITY, "すぺーす"},  {SPACEPARITY, "SPACE"},   {SPACEPARITY, "space"},
        {SPACEPARITY, "ＳＰＡＣＥ"}, {SPACEPARITY, "ｓｐａｃｅ"}};
    for (const auto& [parity, text] : table)
        if (text == t) return parity;
    return std::nullopt;
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string written(const std::string& text) { return quote(text); }
std::string written(std::int32_t v) { return std::to_string(v); }
std::string written(char c) { return std::to_string(static_cast<unsigned char>(c)); }

// The component's values as a list, one line per property of the published
// list. flowflag carries all 32 bits, so the flow view is left out: listed,
// it would replace them.
std::string writeList(const Trs232c& p) {
    std::string list;
#define QUELLIX_WRITE_FIELD(type, name, init) list += #name " = " + written(p.name) + "\n";
#define QUELLIX_SKIP_VIEW(name)
    QUELLIX_TRS232C_PROPERTIES(QUELLIX_WRITE_FIELD, QUELLIX_SKIP_VIEW)
#undef QUELLIX_WRITE_FIELD
#undef QUELLIX_SKIP_VIEW
    return list;
}

// The line settings over a record whose every field is already set, so a
// field the tables leave alone shows as unchanged.
void checkLineSettings(const Trs232c& p) {
    DCB dcb{};
    dcb.StopBits = 0x7E;
    dcb.Parity = 0x7F;
    ps::buildlinesettings(dcb, p);
    check(dcb.BaudRate == static_cast<DWORD>(p.bps), "BaudRate");
    check(dcb.StopBits == referenceStopbits(p.stopbit).value_or(0x7E), "StopBits by the table");
    check(dcb.Parity == referenceParity(p.paritymode).value_or(0x7F), "Parity by the table");
    check(dcb.ByteSize == (static_cast<std::uint32_t>(p.charbit) & 0xFF), "ByteSize");
    check(ps::flags(dcb) == static_cast<DWORD>(p.flowflag), "flags word");
    check(p.flow() == (static_cast<std::uint32_t>(p.flowflag) & 0x7FFF), "flow view");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(ps::stopbitsfor(text) == referenceStopbits(text), "stop-bit table");
    check(ps::parityfor(text) == referenceParity(text), "parity table");

    Trs232c port(nullptr);
    const auto before = values(port);
    std::string error;
    if (!port.loadsettings(text, error)) {
        check(!error.empty() && error.size() < 400, "a refused list says why, briefly");
        check(values(port) == before, "a refused list changes nothing");
        return 0;
    }
    checkLineSettings(port);
    Trs232c again(nullptr);
    check(again.loadsettings(writeList(port), error), "the values written back load again");
    check(values(again) == values(port), "the values written back load the same");
    return 0;
}
