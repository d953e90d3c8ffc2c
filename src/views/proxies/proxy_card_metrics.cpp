/*
 * Works out card, header and scroll extents from four text heights by plain sums, without laying
 * anything out.
 */
#include "views/proxies/proxy_card_metrics.h"

#include "ui/measure.h"

#include <algorithm>

namespace kestivo {

TextHeights TextHeights::from(Measure& measure)
{
    return { measure.labelSmallHeight(), measure.bodySmallHeight(), measure.bodyMediumHeight(),
             measure.titleMediumHeight() };
}

double proxyCardHeight(ProxyCardType type, const TextHeights& text)
{
    const double base = 2 * text.bodyMedium + 16 + text.bodySmall + 8 + 4;
    switch (type) {
    case ProxyCardType::expand:
        return base + text.labelSmall + 6;
    case ProxyCardType::shrink:
        return base;
    case ProxyCardType::min:
        return base - text.bodyMedium;
    }
    return base;
}

double listHeaderHeight(const TextHeights& text)
{
    return text.titleMedium + 20 + 4 + text.bodyMedium;
}

double scrollToSelectedOffset(const QStringList& shownNames, const QString& chosen, int columns, double cardHeight)
{
    // An absent name gives -1, which is raised to 0, and a column count below 1 divides as 1.
    const qsizetype index = std::max<qsizetype>(shownNames.indexOf(chosen), 0);
    const qsizetype row = index / std::max(columns, 1);
    // With 2 columns and cards of 100, index 5 is row 2: 200 + 8 = 208, one gap above the card's
    // top at 216.
    return double(row) * cardHeight + double(row - 1) * kProxiesGap;
}

} // namespace kestivo
