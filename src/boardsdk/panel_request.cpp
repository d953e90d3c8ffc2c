/*
 * Reads the typed flags and headers of a request and builds its address text. The flag readers
 * never convert: a missing flag or one of another type counts as not set. url() puts the base
 * address before pathWithQuery(), while logPath() works from the path alone and so leaves out the
 * query list too.
 */
#include "boardsdk/panel_request.h"

#include <QUrlQuery>

namespace kestivo::boardsdk {

bool PanelRequest::flagTrue(const char* name) const
{
    auto it = flags.find(name);
    return it != flags.end() && it->is_boolean() && it->get<bool>();
}

std::optional<qint64> PanelRequest::flagInt(const char* name) const
{
    // Whole numbers only: 3 is returned, while 3.0 and the text "3" give nothing.
    auto it = flags.find(name);
    if (it == flags.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<QString> PanelRequest::flagText(const char* name) const
{
    auto it = flags.find(name);
    if (it == flags.end() || !it->is_string())
        return std::nullopt;
    return it->get<QString>();
}

void PanelRequest::setHeader(const QString& name, const QString& value)
{
    // The map's keys are case-sensitive, so without this removal "Accept" and "accept" would both
    // stay.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            headers.erase(it);
            break;
        }
    }
    headers.insert(name, value);
}

std::optional<QString> PanelRequest::header(const QString& name) const
{
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return std::nullopt;
}

bool PanelRequest::isIdempotent() const
{
    static const QStringList idempotent { "GET", "HEAD", "PUT", "DELETE", "OPTIONS" };
    return idempotent.contains(method.toUpper());
}

QString PanelRequest::pathWithQuery() const
{
    if (query.isEmpty())
        return path;
    // Encoding each part first keeps separators inside a value from splitting it: path "/x?a=1"
    // with b = "c&d" gives "/x?a=1&b=c%26d".
    QUrlQuery encoded;
    for (const auto& [key, value] : query)
        encoded.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                             QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return path + (path.contains(u'?') ? u'&' : u'?') + encoded.toString(QUrl::FullyEncoded);
}

QString PanelRequest::logPath() const
{
    const auto cut = path.indexOf(u'?');
    return cut < 0 ? path : path.left(cut);
}

QString PanelRequest::url() const
{
    return baseUrl + pathWithQuery();
}

std::optional<QString> PanelResponse::header(const QString& lowerName) const
{
    // An exact lookup, so the caller must pass the name in lower case.
    auto it = headers.find(lowerName);
    if (it == headers.end())
        return std::nullopt;
    return it.value();
}

} // namespace kestivo::boardsdk
