// The result fields' panels, drawn once for each size and look and then
// copied, so a refresh of a streaming device pays only for the text.
#pragma once

#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;

namespace quellix {

// The result fields change on every refresh while a device streams, and a
// line edit repaints its frame and background with its text: antialiased
// rounded outlines that cost several times the text itself. This style draws
// that panel once for each size and look and then copies it, so a refresh
// pays only for the text. Everything else passes to the window's own style.
//
// For an edit marked opaque (see install) the copy also holds the window's
// plain background in the corners the rounded outline leaves open, put
// together exactly as the window would under a transparent edit. Such an
// edit covers its whole rectangle, so a changed text repaints the edit alone,
// with one plain copy, instead of the window's background under it and then
// the panel blended over that.
class PanelCacheStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // The line edits draw their panels through a caching copy of the window's
    // style. The copy is a child of the window, made after the edits, so it is
    // deleted after them. A style the factory cannot copy is left as it is.
    static void install(QWidget& window, std::initializer_list<QLineEdit*> edits);

    // The plain colour an opaque edit's panel is laid on: its parent's
    // background, when that is one colour; otherwise none.
    static std::optional<QColor> groundOf(const QWidget* widget);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    // Everything the panel's drawing depends on: its size, state, colours and
    // frame, the background it is laid on, and the device's pixel ratio.
    struct Look {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        int direction = 0;
        QRgb ground = 0;  // transparent: none
        qreal ratio = 1;
        bool operator==(const Look&) const = default;
    };
    // A handful of fields in a few states each: a short list searched in
    // order is cheaper than formatting a key for a shared cache on every
    // paint. It starts over when full, so a window resized again and again
    // does not keep old sizes.
    static constexpr std::size_t kMaxPanels = 16;

    static Look lookOf(const QStyleOptionFrame& frame, const std::optional<QColor>& ground, qreal ratio);
    const QPixmap& panel(const QStyleOptionFrame& frame, const std::optional<QColor>& ground, qreal ratio,
                         const QWidget* widget) const;
    QPixmap render(const QStyleOptionFrame& frame, qreal ratio, const QWidget* widget) const;
    static QPixmap laidOn(const QPixmap& panel, const QColor& ground);

    // Only ever used on the window's thread, while painting.
    mutable std::vector<std::pair<Look, QPixmap>> panels_;
};

}  // namespace quellix
