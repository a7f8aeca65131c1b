#include "gui/qt/fittedfont.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

#include "view/windowlayout.h"

namespace quellix {
namespace {

QFont withFace(const QFont& full, textfit::Face face) {
    QFont font = full;
    if (face.stretch != 100) font.setStretch(face.stretch);
    if (face.pixels != full.pixelSize()) font.setPixelSize(face.pixels);
    return font;
}

// The line edit's own margin on each side of its text, inside its contents.
constexpr int kLineEditMargin = 2;

}  // namespace

QFont fittedFont(const QFont& full, const QString& text, int room, textfit::Limits limits) {
    const auto advance = [&](textfit::Face face) { return QFontMetrics(withFace(full, face)).horizontalAdvance(text); };
    return withFace(full, textfit::fit(advance, room, {100, full.pixelSize()}, limits));
}

int BoxFonts::room(const QLineEdit* edit, const QFont& font) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    // The edit scrolls unless the text, a pixel for the cursor and the
    // font's widest overhangs on both sides fit between its margins.
    const QFontMetrics metrics(font);
    const int left = std::max(0, -metrics.minLeftBearing());
    const int right = std::max(0, -metrics.minRightBearing());
    return contents.width() - 2 * kLineEditMargin - 1 - 2 * left - right;
}

BoxFonts::Box& BoxFonts::box(const QLineEdit* edit) {
    auto found = boxes_.find(edit);
    if (found == boxes_.end()) {
        Box fresh;
        fresh.full = edit->font();
        fresh.room = room(edit, fresh.full);
        found = boxes_.emplace(edit, fresh).first;
    }
    return found->second;
}

// A new text nearly always takes the width of the one before (digits share
// one width), so the font is fitted again only when the text's width at the
// full font has changed; that width stays a valid test while the box shows
// a condensed font.
void BoxFonts::show(QLineEdit* edit, const QString& text) {
    Box& b = box(edit);
    const int advance = QFontMetrics(b.full).horizontalAdvance(text);
    if (advance != b.advance) {
        b.advance = advance;
        const QFont font = fittedFont(b.full, text, b.room, {layout::kMinBoxStretch, layout::kMinBoxPixels});
        b.fits = QFontMetrics(font).horizontalAdvance(text) <= b.room;
        if (edit->font() != font) edit->setFont(font);
    }
    edit->setText(text);
    if (!b.fits) edit->setCursorPosition(0);
}

}  // namespace quellix
