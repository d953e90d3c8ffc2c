/*
 * Works out the opening size and position from plain display data and saved coordinates, without
 * touching a window.
 */
#include "desktop/window_geometry.h"

#include <algorithm>

namespace kestivo {

QSizeF WindowGeometry::startSize(const std::optional<DisplayInfo>& primary)
{
    if (!primary)
        return kDefaultSize;
    // Each side is the default, cut to the area less its margin, but not below the smallest start
    // size. An area of 1366 x 728 gives 400 x 648.
    const QSizeF area = primary->visibleSize.value_or(primary->size);
    return { std::max(kSmallestStartSize.width(), std::min(kDefaultSize.width(), area.width() - kMarginX)),
             std::max(kSmallestStartSize.height(), std::min(kDefaultSize.height(), area.height() - kMarginY)) };
}

std::optional<QPointF> WindowGeometry::startPosition(std::optional<qreal> savedLeft, std::optional<qreal> savedTop,
                                                     const QSizeF& size, const QList<DisplayInfo>& displays)
{
    const qreal left = savedLeft.value_or(0);
    const qreal top = savedTop.value_or(0);
    // A missing coordinate counts as 0, so only (0, 0) means "nothing saved"; (0, 50) is still a
    // position.
    if (left == 0 && top == 0)
        return std::nullopt;
    // Left and top edges belong to a display, right and bottom edges do not.
    const auto holds = [](const QRectF& rect, const QPointF& point) {
        return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
            && point.y() < rect.top() + rect.height();
    };
    const QPointF topLeft(left, top);
    const QPointF bottomRight(left + size.width(), top + size.height());
    for (const DisplayInfo& display : displays) {
        const QRectF rect(display.visiblePosition, display.size);
        // One corner is enough, so a window partly off the screen keeps its place.
        if (holds(rect, topLeft) || holds(rect, bottomRight))
            return topLeft;
    }
    return std::nullopt;
}

} // namespace kestivo
