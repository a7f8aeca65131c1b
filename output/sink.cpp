/*
 * Looks up an instrument state's text.
 */
#include "output/sink.h"

#include <array>
#include <cstddef>

namespace quellix {

std::string_view stateName(InstrumentState state) {
    static constexpr std::array<std::string_view, 3> kNames = {"online", "lost", "offline"};
    // kNames must keep InstrumentState's order: Lost is 1, giving "lost".
    return kNames[static_cast<std::size_t>(state)];
}

}  // namespace quellix
