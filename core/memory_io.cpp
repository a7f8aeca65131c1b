/*
 * Renders a completed line's texts with the decimal separator in use at that moment and overwrites
 * the stored fields.
 */
#include "core/memory_io.h"

#include "core/linetexts.h"
#include "core/numfmt.h"

namespace quellix {

void MemoryDisplay::lineCompleted(const DecodedLine& line) {
    const LineTexts texts(line, decimalSeparator());
    for (Field f : {Field::LastLine, Field::Length, Field::Hex, Field::Reading, Field::Volts, Field::Level}) {
        fields_[index(f)].assign(texts[f]);
    }
}

}  // namespace quellix
