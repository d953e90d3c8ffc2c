/*
 * Helpers for value records: they raise the error for bad input, write reals and durations as
 * text, and compare and hash JSON. Equality and hash belong together: both ignore key order in
 * objects at every depth and respect element order in arrays, so a change to one needs a matching
 * change to the other.
 */
#include "common/record.h"

#include <QLocale>

namespace kestivo::record {

void fail(const std::string& message)
{
    throw std::invalid_argument(message);
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole numbers keep one decimal so that a real field reads as a real: 1.0, not 1.
    if (value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 1);
    // Fractions and magnitudes from 1e21 up take the shortest digits that read back as the same
    // value: 0.1 gives "0.1", 1e21 gives "1e+21".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString typeOfJson(const Json& j)
{
    return QString::fromLatin1(j.type_name());
}

QString durationText(long long microseconds)
{
    const bool negative = microseconds < 0;
    // Work on the magnitude as unsigned so that the smallest value does not overflow.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(microseconds)
                                                  : static_cast<unsigned long long>(microseconds);
    // Hours are neither wrapped nor padded: -3,661,000,005 gives "-1:01:01.000005".
    const auto hours = magnitude / 3'600'000'000ULL;
    const auto minutes = magnitude / 60'000'000ULL % 60;
    const auto seconds = magnitude / 1'000'000ULL % 60;
    const auto micros = magnitude % 1'000'000ULL;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

bool jsonEqual(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            // With equal sizes, finding each key of a in b proves the key sets equal, whatever
            // their order.
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!jsonEqual(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Scalars and mismatched kinds end here; the library compares numbers by value, so 1 equals
    // 1.0.
    return a == b;
}

size_t jsonHash(const Json& j, size_t seed)
{
    if (j.is_object()) {
        // A sum does not depend on member order; each key's hash seeds its value's hash, which
        // ties the value to its key.
        size_t h = 0;
        for (auto it = j.begin(); it != j.end(); ++it)
            h += jsonHash(it.value(), ::qHash(QByteArray::fromStdString(it.key()), seed));
        return h ^ (seed * 3 + 1);
    }
    if (j.is_array()) {
        // Each element's hash feeds the next one's seed, so [1,2] and [2,1] take different paths.
        size_t h = seed + 5;
        for (const auto& element : j)
            h = jsonHash(element, h * 31 + 17);
        return h;
    }
    // Numbers that compare equal across integer and real kinds hash alike.
    if (j.is_number())
        return ::qHash(j.get<double>(), seed);
    return ::qHash(QByteArray::fromStdString(j.dump()), seed);
}

} // namespace kestivo::record
