#include "gui/qt/fieldview.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <string>
#include <utility>

namespace quellix {
namespace {

// The line and the fields are 8-bit texts: each byte shows as the character
// with the same code (Latin-1), so nothing the device sends is lost or merged.
QString fromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

FieldView::FieldView(std::function<void()> levelShown) : levelShown_(std::move(levelShown)) {}

void FieldView::find(const QWidget& window) {
    for (const FieldControl& field : kFieldControls) {
        auto* found = window.findChild<QWidget*>(QString::fromLatin1(field.name));
        if (found == nullptr) {
            qFatal("The window has no display control %s", field.name);
        }
        controls_[indexOf(field.role)] = found;
    }
}

// Every field's text is redrawn, and most laid out anew, with each reading,
// and running a text through the font's shaping rules was the dearest step of
// both: each text was shaped once when set and again when drawn. The fields
// show the device's 8-bit bytes and figures, which need no shaping (no
// ligatures, no joined forms; this font kerns none of their pairs, so they
// look the same pixel for pixel), and the font engine's plain character map
// serves them at a fraction of the cost. A script that does need shaping is
// still shaped. Only the strategy is set here: family and size still come
// from the window's font.
void FieldView::skipShaping(const QWidget* except) {
    QFont strategy;
    strategy.setStyleStrategy(QFont::PreferNoShaping);
    for (QWidget* control : controls_) {
        if (control != except) {
            control->setFont(strategy);
        }
    }
}

// Every result field is dimmed; the line being assembled is no figure. The
// grey is the window's inactive text.
void FieldView::showStale(bool stale, const QColor& grey, const QString& tip) {
    const auto dim = [stale, &grey](QWidget* control, QPalette::ColorRole role) {
        QPalette dimmed;  // sets this one role, the rest follows the window
        if (stale) {
            dimmed.setColor(role, grey);
        }
        control->setPalette(dimmed);
    };
    for (const FieldControl& field : kFieldControls) {
        if (field.role != FieldRole::Line) {
            QWidget* shown = control(field.role);
            dim(shown, qobject_cast<QLabel*>(shown) != nullptr ? QPalette::WindowText : QPalette::Text);
        }
    }
    control(FieldRole::Level)->setToolTip(tip);
}

void FieldView::showBytes(FieldRole role, const std::string& bytes) { show(role, fromBytes(bytes)); }

// A field that already shows the text is left alone: setting it again would
// redraw it for nothing, and a steady reading leaves most fields unchanged.
// Each control takes the text the way its kind does; the one label is the
// large level figure, which is fitted to its text.
void FieldView::show(FieldRole role, const QString& text) {
    QWidget* shown = control(role);
    if (auto* edit = qobject_cast<QLineEdit*>(shown)) {
        showText(edit, text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(shown)) {
        showLastLine(memo, text);
    } else if (auto* label = qobject_cast<QLabel*>(shown); label != nullptr && label->text() != text) {
        label->setText(text);
        levelShown_();
    }
}

// setPlainText would rebuild the box's document and layout for every line;
// replacing the text through a cursor keeps them. The box keeps no undo
// history (see Tmain::setupControls), as setPlainText would have cleared it
// each time.
void FieldView::showLastLine(QPlainTextEdit* memo, const QString& text) {
    if (memo->toPlainText() == text) {
        return;
    }
    // In one edit block the cursor skips working out its pixel position at
    // each step, and the box lays the new text out once, not once for the
    // removal and again for the insertion.
    QTextCursor all(memo->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
}

void FieldView::showText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) boxFonts_.show(edit, text);
}

}  // namespace quellix
