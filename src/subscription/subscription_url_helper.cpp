/*
 * Prepares subscription addresses for the request and examines the bodies that come back.
 * Addresses first pass through ensureScheme, which the flag and mirror functions rely on to get a
 * parsable host. The body checks judge by the characters alone, and only a body that passes is
 * handed to decryption. Input that doesn't fit is mostly returned unchanged or as an empty result,
 * so callers need not expect exceptions for it.
 */
#include "subscription/subscription_url_helper.h"

#include "account/config/board_config.h"
#include "account/services/oss_mode_manager.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/json_string_member.h"
#include "common/log/file_logger.h"
#include "common/strict_codec.h"

#include <QUrl>
#include <QUrlQuery>

#include <QRegularExpression>

namespace kestivo::subscription {

QString SubscriptionUrlHelper::ensureScheme(const QString& address)
{
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return trimmed;
    QString rest = trimmed;
    // Turns //host/s into host/s, so that the prefix below does not double the slashes.
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return QStringLiteral("https://") + rest;
}

QString SubscriptionUrlHelper::flagValue()
{
    if (account::OssModeManager::currentMode == 1) {
        if (account::BoardConfig::isSubscriptionEncrypted()) {
            const QString flag = account::BoardConfig::subscriptionFlag().trimmed();
            return flag.isEmpty() ? QStringLiteral("vivudiruviv") : flag;
        }
        return QStringLiteral("meta");
    }
    // Only no, false and 0 switch this off, whatever their case and surrounding spaces; an empty
    // setting counts as on.
    const QString setting = BuildValues::instance().value(QStringLiteral("PREFER_ENCRYPT")).trimmed().toLower();
    const bool off
        = setting == QLatin1String("no") || setting == QLatin1String("false") || setting == QLatin1String("0");
    return off ? QStringLiteral("meta") : QStringLiteral("zuvi");
}

QString SubscriptionUrlHelper::ensureZuviFlag(const QString& address)
{
    try {
        QUrl url(ensureScheme(address));
        if (!url.isValid())
            return address;
        QUrlQuery query(url);
        // Presence is enough: a flag that is there but empty is kept and not filled in.
        if (query.hasQueryItem(QStringLiteral("flag")))
            return url.toString(QUrl::FullyEncoded);
        query.addQueryItem(QStringLiteral("flag"), flagValue());
        url.setQuery(query);
        return url.toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
        return address;
    }
}

bool SubscriptionUrlHelper::isEncryptedSubscriptionUrl(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid())
        return false;
    // Only the path is searched, so the word in the host or the query does not count.
    return url.path().toLower().contains(QLatin1String("encrypt"));
}

namespace {

// Shared by both public extractors; anySegment drops the demand for hexadecimal characters but not
// the minimum length.
std::optional<QString> tokenOf(const QString& address, bool anySegment)
{
    const QUrl url(address);
    if (!url.isValid())
        return std::nullopt;
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("token")))
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/');
    // A path ending in a slash has an empty last segment and so yields no token.
    const QString last = segments.isEmpty() ? QString() : segments.last();
    if (last.size() < 16)
        return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    if (anySegment || hex.match(last).hasMatch())
        return last;
    return std::nullopt;
}

// Tests the characters only, not the length or where "=" stands. Empty text passes, so callers
// must rule it out themselves.
bool isBase64Text(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=' || u == '\r' || u == '\n';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> SubscriptionUrlHelper::extractTokenFromUrl(const QString& address)
{
    return tokenOf(address, false);
}

std::optional<QString> SubscriptionUrlHelper::extractTokenFromSubscriptionUrl(const QString& address)
{
    // Checked here only to log the failure; tokenOf would return none silently.
    if (!QUrl(address).isValid()) {
        FileLogger(QStringLiteral("subscription_url_helper")).warning(QStringLiteral("提取订阅token失败"));
        return std::nullopt;
    }
    return tokenOf(address, true);
}

QStringList SubscriptionUrlHelper::mirrorOnOrigins(const QString& address, const QStringList& origins)
{
    constexpr int kMaxMirrors = 4;
    const QUrl base(ensureScheme(address));
    if (!base.isValid() || base.host().isEmpty())
        return {};
    QStringList mirrors;
    // Seeding the list with the address itself keeps an origin equal to it out of the result.
    QStringList seen { base.toString(QUrl::FullyEncoded) };
    for (const QString& origin : origins) {
        // Only accepted mirrors count towards the limit; invalid or repeated origins use up no
        // place.
        if (mirrors.size() >= kMaxMirrors)
            break;
        const QUrl site(ensureScheme(origin));
        if (!site.isValid() || site.host().isEmpty())
            continue;
        QUrl mirror = base;
        mirror.setScheme(site.scheme());
        mirror.setHost(site.host());
        mirror.setPort(site.port());
        const QString text = mirror.toString(QUrl::FullyEncoded);
        if (seen.contains(text))
            continue;
        seen.append(text);
        mirrors.append(text);
    }
    return mirrors;
}

bool SubscriptionUrlHelper::looksZuviEncrypted(const QString& body)
{
    if (body.contains(QLatin1String("proxies:")) || body.contains(QLatin1String("proxy-groups:")))
        return false;
    const QString trimmed = body.trimmed();
    // Line breaks are allowed within the text, so base64 wrapped over several lines still passes.
    return !trimmed.isEmpty() && !trimmed.contains(u':') && isBase64Text(trimmed);
}

QString SubscriptionUrlHelper::tryDecryptIfZuvi(const QString& body)
{
    // The provider may wrap the encrypted text in {"data": "…"}.
    QString payload = body;
    // If the member can't be read, payload stays the whole body; its brace fails the base64 test,
    // and the body is returned as it came.
    if (body.trimmed().startsWith(u'{')) {
        if (const auto data = jsonStringMember(body.toStdString(), "data", kMaxStrictJsonDepth))
            payload = QString::fromStdString(*data);
    }
    if (!looksZuviEncrypted(payload))
        return body;
    const DecryptResult result = BoardDecryptHelper::smartDecryptWithXorKey(payload.trimmed());
    // On failure the full body goes back, wrapper included, and not the unwrapped payload.
    return result.success ? result.content : body;
}

bool SubscriptionUrlHelper::looksLikeShareLinkList(const QString& text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c);
    if (compact.size() < 16)
        return false;
    // Restores padding that some providers leave off: 18 characters get two "=" and become 20.
    while (compact.size() % 4 != 0)
        compact.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(
        compact.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isBase64Text(compact))
        return false;
    const QString plain = QString::fromUtf8(*decoded);
    // In multiline mode ^ matches at each line start, so one link anywhere in the list is enough,
    // even after a line of other text.
    static const QRegularExpression link(
        QStringLiteral("^(vless|vmess|ss|ssr|trojan|hysteria|hysteria2|hy2|tuic|anytls|wireguard|socks|socks5|http|"
                       "https|mieru)://"),
        QRegularExpression::MultilineOption);
    return link.match(plain).hasMatch();
}

} // namespace kestivo::subscription
