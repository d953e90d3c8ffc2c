#pragma once

// How a shown delay reads: the classic card's bands (amber from 600 ms) and
// the aurora pill's (warning from 300 ms, danger from 800 ms).

#include <QString>

#include <optional>

namespace kestivo {

enum class DelayBand { untested, testing, timeout, good, fair, poor };

/// none: untested; 0: testing; negative: time-out; else green below 600 ms,
/// amber from 600 ms.
DelayBand classicDelayBand(std::optional<int> shown);
/// Below 300 ms good (primary), below 800 ms fair (warning), else poor
/// (danger); a time-out reads as poor too.
DelayBand auroraDelayBand(std::optional<int> shown);
/// "<n> ms"; empty for untested and testing.
QString delayText(std::optional<int> shown, const QString& timeoutText);

} // namespace kestivo
