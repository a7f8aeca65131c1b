/*
 * Paints line edit panels from a small cache of pixmaps. After install() each panel paint goes
 * through drawPrimitive(), which finds the ground and asks panel() for the pixmap of that look. A
 * miss draws the panel through the wrapped style, lays it over the ground if there is one, and
 * stores it.
 */
#include "gui/qt/panelcachestyle.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace quellix {

void PanelCacheStyle::install(QWidget& window, std::initializer_list<QLineEdit*> edits) {
    // A proxy style owns the style it wraps, so it gets a fresh one made by name; wrapping
    // window.style() itself would take over a style other widgets may use.
    QStyle* base = QStyleFactory::create(window.style()->name());
    if (base == nullptr) {
        return;
    }
    auto* cached = new PanelCacheStyle(base);
    cached->setParent(&window);
    for (QLineEdit* edit : edits) {
        edit->setStyle(cached);
        // The cached panel then covers the edit, background and all.
        edit->setAttribute(Qt::WA_OpaquePaintEvent, groundOf(edit).has_value());
    }
}

std::optional<QColor> PanelCacheStyle::groundOf(const QWidget* widget) {
    const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
    if (parent == nullptr) {
        return std::nullopt;
    }
    const QBrush& brush = parent->palette().brush(parent->backgroundRole());
    // A gradient, texture or translucent brush gives no ground, as one colour could not stand in
    // for it.
    if (brush.style() != Qt::SolidPattern || !brush.color().isValid() || brush.color().alpha() != 255) {
        return std::nullopt;
    }
    return brush.color();
}

void PanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || frame == nullptr || option->rect.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    std::optional<QColor> ground;
    if (widget != nullptr && widget->testAttribute(Qt::WA_OpaquePaintEvent)) {
        ground = groundOf(widget);
    }
    painter->drawPixmap(option->rect.topLeft(), panel(*frame, ground, painter->device()->devicePixelRatio(), widget));
}

PanelCacheStyle::Look PanelCacheStyle::lookOf(const QStyleOptionFrame& frame, const std::optional<QColor>& ground,
                                              qreal ratio) {
    // The position is left out, so equal edits in different places share a pixmap. Ground 0 cannot
    // match a real one, whose alpha is 255: black is 0xff000000.
    return {frame.rect.size(),
            static_cast<int>(frame.state),
            frame.palette.cacheKey(),
            frame.lineWidth,
            frame.midLineWidth,
            static_cast<int>(frame.features),
            static_cast<int>(frame.direction),
            ground ? ground->rgba() : QRgb{0},
            ratio};
}

const QPixmap& PanelCacheStyle::panel(const QStyleOptionFrame& frame, const std::optional<QColor>& ground, qreal ratio,
                                      const QWidget* widget) const {
    const Look look = lookOf(frame, ground, ratio);
    for (const auto& [known, pixmap] : panels_) {
        if (known == look) {
            return pixmap;
        }
    }
    // Emptied before the seventeenth look is added, so the reference returned holds until a later
    // miss.
    if (panels_.size() >= kMaxPanels) {
        panels_.clear();
    }
    QPixmap pixmap = render(frame, ratio, widget);
    if (ground) {
        pixmap = laidOn(pixmap, *ground);
    }
    panels_.emplace_back(look, std::move(pixmap));
    return panels_.back().second;
}

QPixmap PanelCacheStyle::render(const QStyleOptionFrame& frame, qreal ratio, const QWidget* widget) const {
    // In device pixels: a 100 by 24 panel at ratio 1.5 needs 150 by 36.
    QPixmap pixmap(frame.rect.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QStyleOptionFrame atOrigin = frame;
    atOrigin.rect.moveTopLeft(QPoint(0, 0));
    QPainter painter(&pixmap);
    // Naming the base class skips this style's own override, which would lead back here without
    // end.
    QProxyStyle::drawPrimitive(PE_PanelLineEdit, &atOrigin, &painter, widget);
    painter.end();
    return pixmap;
}

// The transparent panel blended over the plain background, as the window
// blends it when it paints the background first.
QPixmap PanelCacheStyle::laidOn(const QPixmap& panel, const QColor& ground) {
    // size() already counts device pixels, so it is not scaled again.
    QPixmap opaque(panel.size());
    opaque.setDevicePixelRatio(panel.devicePixelRatio());
    opaque.fill(ground);
    QPainter painter(&opaque);
    painter.drawPixmap(QPoint(0, 0), panel);
    painter.end();
    return opaque;
}

}  // namespace quellix
