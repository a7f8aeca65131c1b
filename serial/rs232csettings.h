// The published properties of Trs232c: one list that names, types and
// defaults each of them, and the aggregate made from it. The component has
// them as its own fields; the stored-settings list and the line-settings
// builders work on the aggregate, so they need no component.
//
// A new property is one line in QUELLIX_TRS232C_PROPERTIES (in the place it
// takes in the stored order) plus its use, for instance in portsettings.cpp.
// The stored-settings list learns its name, its kind and its place from the
// line; a type the list does not know fails to compile there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The flow elements in bit order: element i stands for bit i of flowflag,
// which is bit i of the line-settings flags word. ELEMENT(name) each.
// The list is laid out by hand, a row of bits at a time.
// clang-format off
#define QUELLIX_RSFLOW_ELEMENTS(ELEMENT)                                                                  \
    ELEMENT(dfBinary) ELEMENT(dfParity) ELEMENT(dfOutxCtsFlow) ELEMENT(dfOutxDsrFlow)                      \
    ELEMENT(dfDtrControl_b0) ELEMENT(dfDtrControl_b1) ELEMENT(dfDsrSensitivity) ELEMENT(dfTXContinueOnXoff) \
    ELEMENT(dfOutX) ELEMENT(dfInX) ELEMENT(dfErrorChar) ELEMENT(dfNull) ELEMENT(dfRtsControl_b0)           \
    ELEMENT(dfRtsControl_b1) ELEMENT(dfAbortOnError)
// clang-format on

#define QUELLIX_RSFLOW_ENUMERATOR(name) name,
enum rsflow : unsigned { QUELLIX_RSFLOW_ELEMENTS(QUELLIX_RSFLOW_ENUMERATOR) };
#undef QUELLIX_RSFLOW_ENUMERATOR

// A set over the rsflow elements, held as their bits.
using rsflowset = std::uint16_t;

namespace quellix::rs232csettings {

#define QUELLIX_RSFLOW_NAME(name) std::string_view{#name},
// The element names as the stored-settings list writes them, in bit order.
inline constexpr std::array rsflownames{QUELLIX_RSFLOW_ELEMENTS(QUELLIX_RSFLOW_NAME)};
#undef QUELLIX_RSFLOW_NAME
#undef QUELLIX_RSFLOW_ELEMENTS

// The bits of flowflag that the flow view shows.
inline constexpr std::uint32_t flowbits = (1u << rsflownames.size()) - 1u;
static_assert(rsflownames.size() == 15, "one element per flag of the line-settings flags word");
static_assert(rsflownames.size() <= 8 * sizeof(rsflowset), "a flow set must hold every element");

}  // namespace quellix::rs232csettings

// The published properties in their stored order, which is also the order in
// which a stored list applies them. FIELD(type, name, default) is a property
// held in a field of its own; VIEW(name) is a property stored in its place
// but held by another one (flow shows and sets the low bits of flowflag).
//
// The XonChar default (0x13, DC3) and the XoffChar default (0x11, DC1) are the
// reverse of the usual pairing; both are written to the port, being not 0.
#define QUELLIX_TRS232C_PROPERTIES(FIELD, VIEW) \
    FIELD(std::int32_t, charbit, 8)             \
    FIELD(std::string, stopbit, "1")            \
    FIELD(std::int32_t, bps, 9600)              \
    FIELD(std::string, portname, "COM1")        \
    FIELD(std::int32_t, rxbuffsize, 1024)       \
    FIELD(std::int32_t, txbuffsize, 1024)       \
    FIELD(std::int32_t, readinterval, 0)        \
    FIELD(std::int32_t, txtimeout, 30000)       \
    FIELD(std::int32_t, rxtimeout, 30000)       \
    FIELD(std::string, paritymode, "無し")      \
    FIELD(std::int32_t, flowflag, 1)            \
    FIELD(std::int32_t, packetsize, 0)          \
    VIEW(flow)                                  \
    FIELD(std::int32_t, XonLim, 0)              \
    FIELD(std::int32_t, XoffLim, 0)             \
    FIELD(char, XonChar, 0x13)                  \
    FIELD(char, XoffChar, 0x11)                 \
    FIELD(char, ErrorChar, 0)                   \
    FIELD(char, EofChar, 0)                     \
    FIELD(char, EvtChar, 0)

#define QUELLIX_TRS232C_FIELD(type, name, init) type name = init;
#define QUELLIX_TRS232C_NOFIELD(name)

// Every published property with its default.
struct Trs232cSettings {
    QUELLIX_TRS232C_PROPERTIES(QUELLIX_TRS232C_FIELD, QUELLIX_TRS232C_NOFIELD)

    // The flow view. Reading gives the low bits of flowflag; writing replaces
    // all of flowflag with exactly the set's bits, the bits above them 0.
    // (Writing flowflag directly keeps all 32 bits.)
    rsflowset flow() const {
        return static_cast<rsflowset>(static_cast<std::uint32_t>(flowflag) & quellix::rs232csettings::flowbits);
    }
    void setflow(rsflowset value) {
        flowflag = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & quellix::rs232csettings::flowbits);
    }

    bool operator==(const Trs232cSettings&) const = default;
};

#undef QUELLIX_TRS232C_FIELD
#undef QUELLIX_TRS232C_NOFIELD
