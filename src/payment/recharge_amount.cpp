/*
 * Filters a top-up amount while it is typed and turns the text into whole cents; the conversion
 * checks its range itself and does not rely on the pattern.
 */
#include "payment/recharge_amount.h"

#include <QRegularExpression>

#include <cmath>

namespace kestivo::payment {

bool rechargeInputAccepted(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{0,7}([.][0-9]{0,2})?$"));
    return pattern.match(text).hasMatch();
}

std::optional<qint64> rechargeAmountInCents(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double amount = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amount <= 0)
        return std::nullopt;
    const double cents = std::round(amount * 100);
    // Compared after rounding, so "99999.98" passes and "99999.99" is refused, though the input
    // pattern lets both be typed.
    if (cents >= 9'999'999)
        return std::nullopt;
    return qint64(cents);
}

} // namespace kestivo::payment
