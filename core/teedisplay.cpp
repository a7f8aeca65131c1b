/*
 * Passes line events and the end of a pass to the first display, then the second; line() and
 * readError() go to the first alone, which holds the line.
 */
#include "core/teedisplay.h"

namespace quellix {

void TeeDisplay::clearLine() {
    first_.clearLine();
    second_.clearLine();
}

void TeeDisplay::appendLine(std::uint8_t b) {
    first_.appendLine(b);
    second_.appendLine(b);
}

void TeeDisplay::line(std::string& out) const { first_.line(out); }

void TeeDisplay::lineCompleted(const DecodedLine& line) {
    first_.lineCompleted(line);
    second_.lineCompleted(line);
}

void TeeDisplay::passEnded() {
    first_.passEnded();
    second_.passEnded();
}

void TeeDisplay::readError() { first_.readError(); }

}  // namespace quellix
