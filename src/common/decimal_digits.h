#pragma once

// Header-only: the helper service links nothing of the application.

#include <QByteArrayView>

#include <optional>

namespace kestivo {

/// A run of one to 18 ASCII digits as a number (no sign, no spaces, never
/// overflowing); nothing for anything else.
inline std::optional<qint64> parseDecimalDigits(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace kestivo
