#pragma once

// Where the traffic leaves the network, from the exit-address check: a flag
// and the country's name in the interface language. The country code comes
// from an outside service, so only two letters A-Z make a flag.

#include "models/view_states.h"

#include <QString>

#include <optional>

namespace kestivo {

enum class ExitCountryPhase { hidden, probing, ready, failed };

/// The two regional-indicator symbols of a trimmed, upper-cased two-letter
/// code; "" for anything else.
QString flagEmojiForCountryCode(const QString& code);
/// The country's name for a language code ("zh", "ja", "ru", else English);
/// the upper-cased code for a country outside the table.
QString countryNameForCode(const QString& code, const QString& languageCode);
/// "<flag> <name>", or "" when the code makes no flag.
QString exitCountryLabel(const QString& code, const QString& languageCode);
/// Whether the node's region (upper-cased) is the exit country.
bool exitSameAsNodeRegion(const std::optional<QString>& nodeRegion, const QString& exitCode);
/// ready: the answer was fetched while connected; failed: a check while
/// connected found no exit (and the mode is not direct).
ExitCountryPhase exitCountryPhase(bool connected, const NetworkDetectionState& detection, bool failed, bool ready);

} // namespace kestivo
