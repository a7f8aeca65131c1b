// The window's display controls: each text the window session hands on is
// put into its control here, the way that control's kind takes it.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <string>

#include "gui/qt/fittedfont.h"
#include "gui/qt/mainu_fields.h"

class QColor;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace quellix {

class FieldView {
public:
    // levelShown: told when the level figure has a new text, to fit it.
    explicit FieldView(std::function<void()> levelShown);

    // The display controls are found once, by the names the role table gives;
    // a name missing from the window's description is a fault of the build itself.
    void find(const QWidget& window);
    QWidget* control(FieldRole role) const { return controls_[indexOf(role)]; }
    // Every field but except is drawn without the font's shaping rules.
    void skipShaping(const QWidget* except);

    // A text of the device's 8-bit bytes into the control of role.
    void showBytes(FieldRole role, const std::string& bytes);
    // Stale figures keep their texts and places, and the controls stay
    // usable (the user may still copy a figure): only the text turns grey,
    // and the level's tip says since when nothing came.
    void showStale(bool stale, const QColor& grey, const QString& tip);

private:
    void show(FieldRole role, const QString& text);
    static void showLastLine(QPlainTextEdit* memo, const QString& text);
    void showText(QLineEdit* edit, const QString& text);

    std::function<void()> levelShown_;
    // The display controls, by role, as the role table names them.
    std::array<QWidget*, kFieldControls.size()> controls_{};
    BoxFonts boxFonts_;
};

}  // namespace quellix
