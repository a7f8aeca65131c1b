// The port and speed boxes: each selects exactly the entry its text names,
// and the port box's tooltips say what each name opens now.
#pragma once

#include <QString>

class QComboBox;

namespace quellix {

// Start reads the selected entry, so each box selects exactly the entry its
// text names; a completer would select one the user did not type.
void followTypedText(QComboBox* box);
// The port box's tooltips, found out just before they show.
void describePorts(QComboBox* box);
// The selected entry's text; empty when the text names no entry.
QString selectedText(const QComboBox* box);

}  // namespace quellix
