/*
 * Sorts a shown delay into a colour band and formats it as text. Both band functions let special()
 * settle the values that are not measurements first, so their thresholds see positive milliseconds
 * only.
 */
#include "views/proxies/delay_band.h"

namespace kestivo {

namespace {

std::optional<DelayBand> special(std::optional<int> shown)
{
    if (!shown)
        return DelayBand::untested;
    if (*shown == 0)
        return DelayBand::testing;
    if (*shown < 0)
        return DelayBand::timeout;
    return std::nullopt;
}

} // namespace

DelayBand classicDelayBand(std::optional<int> shown)
{
    if (auto band = special(shown))
        return *band;
    // 599 is good and 600 is fair; this scale has no poor band.
    return *shown < 600 ? DelayBand::good : DelayBand::fair;
}

DelayBand auroraDelayBand(std::optional<int> shown)
{
    if (auto band = special(shown))
        return *band;
    if (*shown < 300)
        return DelayBand::good;
    return *shown < 800 ? DelayBand::fair : DelayBand::poor;
}

QString delayText(std::optional<int> shown, const QString& timeoutText)
{
    if (!shown || *shown == 0)
        return QString();
    if (*shown < 0)
        return timeoutText;
    return QString::number(*shown) + QStringLiteral(" ms");
}

} // namespace kestivo
