#pragma once

// Heights of the proxies views, computed from the text heights of the theme
// rather than measured, so that grids and lists use fixed extents and scroll
// targets are plain arithmetic.

#include "enum/enums.h"

#include <QList>
#include <QString>

namespace kestivo {

class Measure;

struct TextHeights {
    double labelSmall = 0;
    double bodySmall = 0;
    double bodyMedium = 0;
    double titleMedium = 0;

    static TextHeights from(Measure& measure);
};

/// A node card: 2 name lines (1 for min), 8, a small line, 8 + 4 of padding
/// and 16 of card insets; expand adds a description line and 6.
double proxyCardHeight(ProxyCardType type, const TextHeights& text);
/// A group header of the list style.
double listHeaderHeight(const TextHeights& text);

/// The offset, within a group's grid, of the row holding the chosen node
/// (the first row when it is not shown): r × card + (r − 1) × 8.
double scrollToSelectedOffset(const QStringList& shownNames, const QString& chosen, int columns, double cardHeight);

inline constexpr double kProxiesGap = 8;

} // namespace kestivo
