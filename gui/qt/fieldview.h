// The window's display controls, mirroring the field model on the window's
// thread: a change after a quiet spell shows at once, a burst at most ten
// times a second.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

#include "core/fieldmodel.h"
#include "gui/qt/fittedfont.h"
#include "gui/qt/mainu_fields.h"

class QColor;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace quellix {

class FieldView {
public:
    // What a refresh tells the window beyond the controls it writes.
    struct Hooks {
        std::function<void()> refreshing;     // first of all: take the completed readings
        std::function<void()> lineCompleted;  // a line completed since the last refresh
        std::function<void()> levelShown;     // the level figure has a new text
        std::function<void()> terminalNamed;  // the decoder named the terminal box active
    };

    FieldView(FieldModel& model, Hooks hooks);

    // The display controls are found once, by the names the role table gives;
    // a name missing from the window's description is a fault of the build itself.
    void find(const QWidget& window);
    QWidget* control(FieldRole role) const { return controls_[indexOf(role)]; }
    // Every field but except is drawn without the font's shaping rules.
    void skipShaping(const QWidget* except);

    // The model changed: the controls follow within the refresh period.
    void schedule();
    // Stale figures keep their texts and places, and the controls stay
    // usable (the user may still copy a figure): only the text turns grey,
    // and the level says since when nothing came (lastLineAt: ms since the
    // epoch, shown in local time).
    void showStale(bool stale, const QColor& grey, qint64 lastLineAt);

private:
    void refresh();
    void show(FieldRole role, const QString& text);
    static void showLastLine(QPlainTextEdit* memo, const QString& text);
    void showText(QLineEdit* edit, const QString& text);

    FieldModel& model_;
    Hooks hooks_;
    // The display controls, by role, as the role table names them.
    std::array<QWidget*, kFieldControls.size()> controls_{};
    QTimer timer_;
    QElapsedTimer last_;  // invalid until the first refresh
    BoxFonts boxFonts_;
};

}  // namespace quellix
