// The large level figure: a label that grows to the left from a fixed right
// edge, condensed when its text would reach the terminal box beside it.
#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quellix {

class LevelFigure {
public:
    // label: the figure; beside: the terminal box left of it, whose right
    // edge bounds the figure's room. Both outlive this.
    void attach(QLabel* label, const QWidget* beside);
    // The figure's full font, before any condensing; fits the label anew.
    void setFont(const QFont& full);
    // Fits the label to its text (after the text changed).
    void fit();

    // The font for a level text within room pixels, from the figure's full font.
    static QFont fittedFont(const QFont& full, const QString& text, int room);

private:
    int room() const;

    QLabel* label_ = nullptr;
    const QWidget* beside_ = nullptr;
    QFont full_;        // the level figure's full font
    int advance_ = -1;  // the level text's width at the full font at the last fit
};

}  // namespace quellix
