// The window's display controls and what each one shows.
//
// The control names are part of the window's published interface and stay
// as they are; what each control means is written down here once. The
// refresh, the headless demo and the tests find a display control through
// this table, so no other code needs to know that the reading is "Edit4".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/decoder.h"

namespace quellix {

// What a display control shows: the line being assembled, or one of the
// decoder's result fields.
enum class FieldRole { Line, LastLine, Length, Hex, Reading, Volts, Level };

struct FieldControl {
    FieldRole role;
    const char* name;  // the control's object name
};

// In the order of the roles; the caption beside each control says the same.
inline constexpr std::array<FieldControl, 7> kFieldControls{{
    {FieldRole::Line, "Edit1"},      // "DATA"
    {FieldRole::LastLine, "Memo2"},  // no caption
    {FieldRole::Length, "Edit2"},    // "Char"
    {FieldRole::Hex, "Edit3"},       // "ADC HEX"
    {FieldRole::Reading, "Edit4"},   // "ADC"
    {FieldRole::Volts, "Edit5"},     // "Volt"
    {FieldRole::Level, "Label7"},    // "dBm", the large figure
}};

constexpr std::size_t indexOf(FieldRole role) { return static_cast<std::size_t>(role); }

// The role that shows a result field of the decoder.
constexpr FieldRole roleOf(Field field) {
    switch (field) {
    case Field::LastLine: return FieldRole::LastLine;
    case Field::Length: return FieldRole::Length;
    case Field::Hex: return FieldRole::Hex;
    case Field::Reading: return FieldRole::Reading;
    case Field::Volts: return FieldRole::Volts;
    case Field::Level: return FieldRole::Level;
    }
    return FieldRole::Line;  // not reached: every field has its role
}

// The object name of the control that shows a role, or a result field.
constexpr const char* controlName(FieldRole role) { return kFieldControls[indexOf(role)].name; }
constexpr const char* controlName(Field field) { return controlName(roleOf(field)); }

namespace detail {
constexpr bool tableFollowsTheRoles() {
    for (std::size_t i = 0; i < kFieldControls.size(); ++i) {
        if (indexOf(kFieldControls[i].role) != i) return false;
    }
    return indexOf(FieldRole::Level) + 1 == kFieldControls.size();
}

constexpr bool namesDiffer() {
    for (std::size_t i = 0; i < kFieldControls.size(); ++i) {
        for (std::size_t j = i + 1; j < kFieldControls.size(); ++j) {
            if (std::string_view(kFieldControls[i].name) == kFieldControls[j].name) return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::tableFollowsTheRoles(), "one row per role, in the order of the roles");
static_assert(detail::namesDiffer(), "one control per role");

}  // namespace quellix
