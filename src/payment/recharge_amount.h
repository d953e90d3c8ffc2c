#pragma once

// The top-up amount as typed: what the field takes while typing, and the
// amount in cents it stands for.

#include <QString>

#include <optional>

namespace kestivo::payment {

/// Up to seven digits, then optionally a point and up to two digits; the
/// empty text and a lone point pass.
bool rechargeInputAccepted(const QString& text);

/// The amount in whole cents (halves away from zero), none when empty,
/// unreadable, not above 0 or 9,999,999 cents and more.
std::optional<qint64> rechargeAmountInCents(const QString& text);

} // namespace kestivo::payment
