#include "gui/qt/levelfigure.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "gui/qt/fittedfont.h"
#include "view/windowlayout.h"

namespace quellix {
namespace {

using layout::kLevelGap;
using layout::kLevelRight;
using layout::kMinLevelPixels;
using layout::kMinLevelStretch;

}  // namespace

void LevelFigure::attach(QLabel* label, const QWidget* beside) {
    label_ = label;
    beside_ = beside;
}

void LevelFigure::setFont(const QFont& full) {
    full_ = full;
    label_->setFont(full);
    advance_ = -1;  // measured with the old font
}

// A new level nearly always takes the room of the one before (digits share
// one width), and the label's size hint lays its text out anew, one of the
// dearest steps of a refresh: the label is fitted again only when the room
// its text needs at the full font has changed. Measuring at the full font,
// not the label's current one, keeps that test valid while a text is
// condensed (see fittedFont).
void LevelFigure::fit() {
    const int advance = QFontMetrics(full_).horizontalAdvance(label_->text());
    if (advance == advance_) {
        return;
    }
    advance_ = advance;
    const QFont font = fittedFont(full_, label_->text(), room());
    if (label_->font() != font) {
        label_->setFont(font);
    }
    const int width =
        std::max({1, label_->sizeHint().width(), label_->fontMetrics().horizontalAdvance(label_->text())});
    label_->setGeometry(kLevelRight - width, label_->y(), width, label_->height());
}

// The width the level figure may take: from its right edge to the terminal
// box beside it, less a small gap.
int LevelFigure::room() const { return kLevelRight - (beside_->geometry().right() + 1) - kLevelGap; }

// From 1E4 up the level is written in exponent form ("1.228E4"), which at the
// full 37 px is wider than the room left of the figure's fixed right edge: it
// would slide under the terminal box, which hides its first digits. Such a
// text is condensed (narrower glyphs at the same pixel size) just enough to
// fit: the figure keeps its height and its baseline beside "dBm", so it does
// not jump in size or position when the reading crosses 1E4, and every text
// that fits at full width keeps the plain font. Moving the figure or the box
// would break the window's fixed layout, and raising the figure over the box
// would hide what the user types. Only a font that cannot be condensed, or a
// text that would need more than kMinLevelStretch, is made smaller instead.
QFont LevelFigure::fittedFont(const QFont& full, const QString& text, int room) {
    return quellix::fittedFont(full, text, room, {kMinLevelStretch, kMinLevelPixels});
}

}  // namespace quellix
