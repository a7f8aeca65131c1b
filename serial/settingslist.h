// The stored-settings list of the component: reading it and applying it.
// The form of the list is described at Trs232c::loadsettings (rs232c.cpp).
#pragma once

#include <string>
#include <string_view>

class Trs232c;

namespace quellix::settingslist {

// Checks the whole list first and applies it only when every line is good,
// in the published order of the properties whatever the order of the lines.
// On an error nothing is applied, error names the line and the problem, and
// the result is false. Work is linear in the length of text.
bool load(Trs232c& port, std::string_view text, std::string& error);

}  // namespace quellix::settingslist
