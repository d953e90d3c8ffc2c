#pragma once

// Money as whole cents. Amounts from the panel are read here and refused
// when they cannot be a price; every amount on screen is written here, by
// integer arithmetic, so no amount passes through a real number on its way.

#include "common/json.h"

#include <QString>

#include <optional>

namespace kestivo {

/// Ten billion yuan: no plan, order or coupon comes near it, and every amount
/// up to it converts to and from yuan as a real number without losing a cent.
inline constexpr qint64 kMaxPriceCents = 1'000'000'000'000;

/// Cents from 0 to kMaxPriceCents, as a number or as decimal text. A real
/// within a millionth of a cent of a whole one (a panel computing in floats
/// sends 1998.9999999999998) reads as that cent; any other fraction, a
/// negative or oversized amount, or anything else gives none.
std::optional<qint64> readPriceCents(const Json& value);
/// The cents of an amount in yuan held as a real number, when they are a
/// price: halves of a cent away from zero; none outside 0..kMaxPriceCents.
std::optional<qint64> centsOfYuan(double yuan);
/// "1234.50": the yuan and two decimals, with a "-" before a negative amount.
QString centsText(qint64 cents);
/// "¥1234.50".
QString yuanSignText(qint64 cents);

} // namespace kestivo
