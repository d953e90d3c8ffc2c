/*
 * Turns provider-written address lists into a duplicate-free list of usable URLs. The JSON
 * overload first reduces its items to texts and hands them to the text overload, which splits each
 * one and keeps a piece only if isCleanPanelUrl accepts it. Pieces are kept as written: the https
 * prefix is added only for the check.
 */
#include "account/config/panel_urls.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace kestivo::account {

namespace {

QString textForm(const Json& value)
{
    if (value.is_string())
        return value.get<QString>();
    return QString::fromStdString(value.dump());
}

} // namespace

bool isCleanPanelUrl(const QString& text)
{
    const QString candidate = text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text;
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The host as written: QUrl would turn non-ASCII names into punycode.
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return false;
    if (url.host(QUrl::FullyEncoded) != host)
        return false; // non-ASCII letters
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9.\\-:\\[\\]]+$"));
    return allowed.match(host).hasMatch();
}

QStringList splitPanelUrls(const QStringList& items)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,，;；]+"));
    QStringList result;
    QSet<QString> seen;
    for (const auto& item : items) {
        const auto pieces = item.split(separators, Qt::SkipEmptyParts);
        for (const auto& raw : pieces) {
            const QString piece = raw.trimmed();
            // Duplicates are matched as exact text across all items: "one, two；one" gives one and
            // two, and "One" would stay as a further entry.
            if (piece.isEmpty() || !isCleanPanelUrl(piece) || seen.contains(piece))
                continue;
            seen.insert(piece);
            result << piece;
        }
    }
    return result;
}

QStringList splitPanelUrls(const Json& items)
{
    QStringList texts;
    // A value that is not an array gives an empty list. Nulls are dropped, while a number or other
    // non-text item passes on as its JSON dump.
    if (items.is_array()) {
        for (const auto& item : items) {
            if (!item.is_null())
                texts << textForm(item);
        }
    }
    return splitPanelUrls(texts);
}

} // namespace kestivo::account
