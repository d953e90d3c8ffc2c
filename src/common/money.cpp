/*
 * Reads and prints prices held as whole cents. Both readers accept only 0 to kMaxPriceCents, but
 * they treat fractions differently: a JSON price must already be whole cents, while a yuan amount
 * is rounded to the nearest cent.
 */
#include "common/money.h"

#include <cmath>

namespace kestivo {

namespace {

std::optional<qint64> wholeCents(double value)
{
    if (!std::isfinite(value) || value < -0.5 || value > double(kMaxPriceCents) + 0.5)
        return std::nullopt;
    const double whole = std::round(value);
    // The tolerance forgives floating-point noise only: 1999.0000001 is read as 1999, while 1999.5
    // is refused and not rounded.
    if (std::fabs(value - whole) > 1e-6 || whole < 0 || whole > double(kMaxPriceCents))
        return std::nullopt;
    return qint64(whole);
}

} // namespace

std::optional<qint64> readPriceCents(const Json& value)
{
    if (value.is_number_integer()) {
        const auto cents = value.get<long long>();
        return cents >= 0 && cents <= kMaxPriceCents ? std::optional<qint64>(cents) : std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto cents = value.get<unsigned long long>();
        return cents <= static_cast<unsigned long long>(kMaxPriceCents) ? std::optional<qint64>(qint64(cents))
                                                                        : std::nullopt;
    }
    if (value.is_number())
        return wholeCents(value.get<double>());
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const double parsed = value.get<QString>().trimmed().toDouble(&ok);
    return ok ? wholeCents(parsed) : std::nullopt;
}

std::optional<qint64> centsOfYuan(double yuan)
{
    if (!std::isfinite(yuan))
        return std::nullopt;
    // std::round takes halves away from zero.
    const double cents = std::round(yuan * 100);
    // Checked after rounding, so -0.004 yuan becomes zero cents and passes, while -0.01 yuan is
    // refused.
    if (cents < 0 || cents > double(kMaxPriceCents))
        return std::nullopt;
    return qint64(cents);
}

QString centsText(qint64 cents)
{
    // The magnitude as unsigned, so the most negative count has one too.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const quint64 fraction = magnitude % 100;
    // The sign is written separately because the whole part can be zero: -5 gives "-0.05". The
    // fraction is padded to two digits, so 1205 gives "12.05".
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(fraction, 2, 10, QChar(u'0'));
}

QString yuanSignText(qint64 cents)
{
    return u'¥' + centsText(cents);
}

} // namespace kestivo
