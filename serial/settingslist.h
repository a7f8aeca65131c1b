// The stored-settings list of the component: reading it and applying it to
// the published properties. The form of the list is described beside its
// parser, in settingslist.cpp.
#pragma once

#include <string>
#include <string_view>

#include "serial/rs232csettings.h"

namespace quellix::settingslist {

// Checks the whole list first and applies it only when every line is good,
// in the published order of the properties whatever the order of the lines.
// On an error nothing is applied, error names the line and the problem, and
// the result is false. Work is linear in the length of text.
bool load(Trs232cSettings& settings, std::string_view text, std::string& error);

}  // namespace quellix::settingslist
