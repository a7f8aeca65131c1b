// Fonts fitted to a text's room, for the large level figure and the display
// boxes alike: the window's layout is fixed, so a text wider than its place
// is drawn condensed, then smaller, rather than cut.
#pragma once

#include <QFont>
#include <QString>

#include <map>

#include "view/textfit.h"

class QLineEdit;

namespace quellix {

// The font, made from full, at which text fits room pixels within limits;
// full itself wherever the text fits at it.
QFont fittedFont(const QFont& full, const QString& text, int room, textfit::Limits limits);

// Each display box's font: the one it had before its first text, or condensed
// just enough that the box shows its whole text. A box scrolls a text wider
// than itself to its end, which for a figure shows a tail that reads as
// another number. A text too long even for the limits shows its head, as
// quellix.exe shows every text it sets.
class BoxFonts {
public:
    // Sets text into edit at the font it fits at.
    void show(QLineEdit* edit, const QString& text);

    // The width a box has for its text at its own full font: its contents
    // less the margins and the room the line edit keeps for the cursor and
    // the font's overhanging glyphs.
    static int room(const QLineEdit* edit, const QFont& font);

private:
    struct Box {
        QFont full;
        int room = 0;
        int advance = -1;  // the last text's width at the full font
        bool fits = true;  // whether that text fits at its fitted font
    };
    Box& box(const QLineEdit* edit);

    std::map<const QLineEdit*, Box> boxes_;
};

}  // namespace quellix
