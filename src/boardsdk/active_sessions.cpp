/*
 * Turns the session lists and device figures of two panel families into common types. Both list
 * readers skip entries without an id, read times through parsePanelTime and sort with newerFirst,
 * so an unreadable time moves a session down instead of dropping it. The V2Board reader also
 * compares each entry with the stored authorization to find this client's own session; the XBoard
 * reader leaves that mark unset. Data of an unexpected shape gives an empty list or no figures,
 * not an error.
 */
#include "boardsdk/active_sessions.h"

#include "boardsdk/response_guard.h"
#include "common/json_reader.h"
#include "common/loose_number.h"

#include <algorithm>

namespace kestivo::boardsdk {

namespace {

const QString kNamePrefix = QStringLiteral("zuvodev1|");

std::optional<QString> textOf(const Json& map, const char* key)
{
    // A missing member and a null one are treated alike: both give none.
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return jsonText(*it);
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

/// Newest first; entries without a time after those with one.
bool newerFirst(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (a && b)
        return a->microsecondsSinceEpoch() > b->microsecondsSinceEpoch();
    return a.has_value() && !b.has_value();
}

} // namespace

std::optional<DateTime> parsePanelTime(const Json& value)
{
    if (value.is_number()) {
        const auto seconds = parseInt(value);
        if (!seconds || *seconds <= 0)
            return std::nullopt;
        return fromUnixTimestamp(*seconds);
    }
    if (!value.is_string())
        return std::nullopt;
    const QString text = value.get<QString>().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    // Decimal text goes through the number branch above, so "0" and "-5" give none just as 0 and
    // -5 do.
    if (ok)
        return parsePanelTime(Json(seconds));
    const auto parsed = DateTime::parse(text);
    if (!parsed)
        return std::nullopt;
    // The instant stays the same; it is rebuilt so that a text written with its own offset also
    // comes out as local time.
    return DateTime::fromMicrosecondsSinceEpoch(parsed->microsecondsSinceEpoch(), false);
}

QString stripBearer(const QString& authorization)
{
    const QString trimmed = authorization.trimmed();
    // "bearer " has 7 characters, hence mid(7); "Bearer  abc" gives "abc". The outer trim comes
    // first, so a lone "Bearer " loses its space, does not match and is returned as "Bearer".
    if (trimmed.toLower().startsWith(QLatin1String("bearer ")))
        return trimmed.mid(7).trimmed();
    return trimmed;
}

std::optional<QString> jwtSessionGuid(const QString& token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // Token parts are written without base64 padding, so it is put back up to a multiple of four:
    // 10 characters become 12.
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // With the abort flag, a character outside the alphabet fails the decoding instead of being
    // skipped, and the token counts as having no session.
    if (!decoded)
        return std::nullopt;
    const auto claims
        = readJsonOrNothing(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    if (!claims || !claims->is_object())
        return std::nullopt;
    auto session = claims->find("session");
    if (session == claims->end() || !session->is_string() || session->get<QString>().isEmpty())
        return std::nullopt;
    return session->get<QString>();
}

QList<ActiveSession> readV2BoardSessions(const Json& data, const std::optional<QString>& storedAuthorization)
{
    QList<ActiveSession> out;
    if (!data.is_object())
        return out;
    const QString stripped = stripBearer(storedAuthorization.value_or(QString()));
    const auto ownSession = jwtSessionGuid(stripped);
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        if (id.isEmpty())
            continue;
        // An entry that is not an object still becomes a session, with its id but without address,
        // user agent or time.
        const Json entry = it.value().is_object() ? it.value() : Json::object();
        const Json authData = entry.value("auth_data", Json());
        // Second way to recognise this client, for tokens whose session claim does not equal the
        // map key. The empty test keeps an entry with empty auth_data from matching when no
        // authorization is stored.
        const bool byAuthData = !stripped.isEmpty() && authData.is_string() && authData.get<QString>() == stripped;
        ActiveSession session;
        session.id = id;
        session.isCurrent = (ownSession && *ownSession == id) || byAuthData;
        session.ip = textOf(entry, "ip");
        session.userAgent = textOf(entry, "ua");
        session.signedInAt = parsePanelTime(entry.value("login_at", Json()));
        out.append(session);
    }
    std::stable_sort(out.begin(), out.end(), [](const ActiveSession& a, const ActiveSession& b) {
        // The loop above sets isCurrent on each session, so both optionals can be read here
        // without a test. Sessions that tie keep the order of the map.
        if (*a.isCurrent != *b.isCurrent)
            return *a.isCurrent;
        return newerFirst(a.signedInAt, b.signedInAt);
    });
    return out;
}

QList<ActiveSession> readXBoardSessions(const Json& data)
{
    QList<ActiveSession> out;
    if (!data.is_array())
        return out;
    for (const Json& item : data) {
        if (!item.is_object() || !item.contains("id") || item.at("id").is_null())
            continue;
        ActiveSession session;
        session.id = jsonText(item.at("id"));
        const QString name = textOf(item, "name").value_or(QString());
        if (name.startsWith(kNamePrefix)) {
            const QString rest = name.mid(kNamePrefix.size());
            const auto bar = rest.indexOf(u'|');
            // Only the first bar after the prefix splits: "zuvodev1|a|b|c" gives address "a" and
            // user agent "b|c". A name without the prefix or without that bar leaves both unset.
            if (bar >= 0) {
                session.ip = nonEmpty(rest.left(bar).trimmed());
                session.userAgent = nonEmpty(rest.mid(bar + 1).trimmed());
            }
        }
        session.signedInAt = parsePanelTime(item.value("created_at", Json()));
        session.lastSeenAt = parsePanelTime(item.value("last_used_at", Json()));
        out.append(session);
    }
    std::stable_sort(out.begin(), out.end(), [](const ActiveSession& a, const ActiveSession& b) {
        // A token with no last use is placed by its creation time: created at 5 and never used, it
        // stands between tokens last used at 9 and at 3.
        return newerFirst(a.lastSeenAt ? a.lastSeenAt : a.signedInAt, b.lastSeenAt ? b.lastSeenAt : b.signedInAt);
    });
    return out;
}

std::optional<OnlineDevices> readOnlineDevices(const Json& data)
{
    if (!data.is_object())
        return std::nullopt;
    auto count = parseInt(data.value("alive_ip", Json()));
    // Read only when alive_ip gives no number; an alive_ip of 0 is a valid count and is kept.
    if (!count)
        count = parseInt(data.value("online_count", Json()));
    if (!count || *count < 0)
        return std::nullopt;
    auto limit = parseInt(data.value("device_limit", Json()));
    // A limit of 0 or less becomes no limit, and the count is still reported.
    if (limit && *limit < 1)
        limit.reset();
    return OnlineDevices { *count, limit };
}

} // namespace kestivo::boardsdk
