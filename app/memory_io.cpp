/*
 * Keeps the latest text of each field in memory.
 */
#include "app/memory_io.h"

namespace quellix {

// Copies the characters, so text need not outlive the call.
void MemoryDisplay::setField(Field f, std::string_view text) { fields_[index(f)].assign(text); }

}  // namespace quellix
