#pragma once

// Where and how large the main window opens: the size from the primary
// display's visible area, the saved position only while a display still
// shows it.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kestivo {

struct DisplayInfo {
    QSizeF size;
    /// The area without panels; none when the screen does not say.
    std::optional<QSizeF> visibleSize;
    QPointF visiblePosition;
};

struct WindowGeometry {
    static constexpr QSizeF kDefaultSize { 400, 820 };
    static constexpr QSizeF kMinimumSize { 380, 400 };
    static constexpr QSizeF kSmallestStartSize { 360, 480 };
    static constexpr qreal kMarginX = 40;
    static constexpr qreal kMarginY = 80;
    static constexpr qreal kHeaderHeight = 40;
    static constexpr qreal kCompactThreshold = 600;
    static constexpr QSizeF kWideSize { 800, 650 };

    /// none (no screen): the default size.
    static QSizeF startSize(const std::optional<DisplayInfo>& primary);
    /// The saved position when it is not (0, 0) and a display holds the
    /// window's top-left or bottom-right corner; none means centre it.
    static std::optional<QPointF> startPosition(std::optional<qreal> left, std::optional<qreal> top, const QSizeF& size,
                                                const QList<DisplayInfo>& displays);
};

} // namespace kestivo
