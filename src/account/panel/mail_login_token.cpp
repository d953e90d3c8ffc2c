/*
 * Takes the value after "verify=" when ?, & or # precedes it, else the whole trimmed text when it
 * is exactly 32 lower-case hex digits; anything else, blank text included, yields none.
 */
#include "account/panel/mail_login_token.h"

#include <QRegularExpression>

namespace kestivo::account {

std::optional<QString> extractMailLoginToken(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression parameter(QStringLiteral("[?&#]verify=([A-Za-z0-9_-]+)"));
    if (const auto match = parameter.match(trimmed); match.hasMatch())
        return match.captured(1);
    static const QRegularExpression bare(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    if (bare.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}

} // namespace kestivo::account
