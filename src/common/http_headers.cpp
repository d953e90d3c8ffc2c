/*
 * Replaces characters that a header value should not carry, and finds the subscription user-info
 * among a response's headers.
 */
#include "common/http_headers.h"

namespace kestivo {

QString sanitizeHeaderValue(const QString& text)
{
    QString result = text;
    for (auto& unit : result) {
        if (unit.unicode() < 32 || unit.unicode() > 126)
            unit = u'?';
    }
    return result;
}

std::optional<QString> readSubscriptionUserinfo(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    static const QByteArray kName = "subscription-userinfo";
    const auto usable = [](const QByteArray& value) { return !value.trimmed().isEmpty(); };
    for (const auto& [name, value] : headers) {
        if (name.compare(kName, Qt::CaseInsensitive) == 0 && usable(value))
            return QString::fromUtf8(value);
    }
    // Runs only when the whole list held no usable exact name, so an exact header wins even if a
    // prefixed one comes before it.
    for (const auto& [name, value] : headers) {
        if (name.toLower().endsWith(kName) && usable(value))
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

} // namespace kestivo
