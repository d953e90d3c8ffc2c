/*
 * Reads the subscription section from JSON and turns a token into a download address. Parsing goes
 * from section to entry to endpoint, and absent optional flags get their defaults on the way.
 * Building goes down the same levels: the section chooses an entry, the entry chooses an endpoint
 * through pick, and the endpoint's path is joined to the entry's address. The order of entries and
 * endpoints matters, because the first match wins at both levels and the first element is the last
 * resort.
 */
#include "account/config/subscription_info.h"

#include "account/config/document_fields.h"
#include "common/log/log_sanitizer.h"
#include "subscription/subscription_url_helper.h"

namespace kestivo::account {

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Tries three steps: the first endpoint whose encryption flag matches, then the one stored under
// the given name, then the first of all. The later steps can yield the other kind: with only an
// encrypted "v2" stored, a request for a normal endpoint finds neither a match nor "v1" and gets
// "v2". The result is empty only for an empty map.
std::optional<SubscriptionEndpoint> pick(const OrderedMap<QString, SubscriptionEndpoint>& endpoints, bool encrypt,
                                         const char* named)
{
    for (const auto& [name, endpoint] : endpoints) {
        if (endpoint.isEncrypt == encrypt)
            return endpoint;
    }
    if (const auto* byName = endpoints.find(QString::fromLatin1(named)))
        return *byName;
    if (!endpoints.isEmpty())
        return endpoints.entries().first().second;
    return std::nullopt;
}

} // namespace

SubscriptionEndpoint SubscriptionEndpoint::fromJson(const Json& item)
{
    fields::requireObject(item, "endpoint");
    SubscriptionEndpoint endpoint;
    endpoint.path = fields::text(item, "path");
    endpoint.requiresToken = fields::optionalBool(item, "requiresToken").value_or(false);
    endpoint.method = fields::text(item, "method", QStringLiteral("GET"));
    endpoint.description = fields::text(item, "description");
    endpoint.isEncrypt = fields::optionalBool(item, "isEncrypt").value_or(false);
    return endpoint;
}

QString SubscriptionEndpoint::toString() const
{
    // A single arg call fills all markers in one pass, so a "%2" inside the path is not taken for
    // a marker.
    return QStringLiteral("SubscriptionEndpoint(path: %1, method: %2, encrypt: %3)")
        .arg(path, method, yesNo(isEncrypt));
}

SubscriptionUrlInfo SubscriptionUrlInfo::fromJson(const Json& item)
{
    fields::requireObject(item, "subscription.urls[]");
    SubscriptionUrlInfo info;
    info.url = fields::text(item, "url");
    info.description = fields::text(item, "description");
    info.supportEncrypt = fields::optionalBool(item, "supportEncrypt").value_or(false);
    if (const auto endpoints = fields::optionalObject(item, "endpoints")) {
        for (auto it = endpoints->begin(); it != endpoints->end(); ++it) {
            // Values that are not objects are skipped here and never reach the object check in
            // SubscriptionEndpoint::fromJson.
            if (it.value().is_object())
                info.endpoints.insert(QString::fromStdString(it.key()), SubscriptionEndpoint::fromJson(it.value()));
        }
    }
    return info;
}

std::optional<SubscriptionEndpoint> SubscriptionUrlInfo::normalEndpoint() const
{
    return pick(endpoints, false, "v1");
}

std::optional<SubscriptionEndpoint> SubscriptionUrlInfo::encryptEndpoint() const
{
    return pick(endpoints, true, "v2");
}

QString SubscriptionUrlInfo::buildSubscriptionUrl(const QString& token, bool encrypted) const
{
    const auto endpoint = encrypted ? encryptEndpoint() : normalEndpoint();
    if (!endpoint)
        return url;
    QString path = endpoint->path;
    path.replace(QLatin1String("{token}"), token);
    QString base = url;
    // One slash at most is dropped on each side before one is put back: "host/" and "/s/{token}"
    // with token "abc" give "host/s/abc", and the normal case ends as "host/s/abc?flag=meta".
    if (base.endsWith(u'/'))
        base.chop(1);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    const QString address = base + u'/' + path;
    if (encrypted)
        return subscription::SubscriptionUrlHelper::ensureZuviFlag(address);
    return address + (address.contains(u'?') ? QStringLiteral("&flag=meta") : QStringLiteral("?flag=meta"));
}

QString SubscriptionUrlInfo::toString() const
{
    return QStringLiteral("SubscriptionUrlInfo(url: %1, encrypt: %2, endpoints: %3)")
        .arg(maskUrl(url), yesNo(supportEncrypt))
        .arg(endpoints.size());
}

SubscriptionInfo SubscriptionInfo::fromJson(const Json& object)
{
    SubscriptionInfo info;
    for (const auto& item : fields::list(object, "urls"))
        info.urls << SubscriptionUrlInfo::fromJson(item);
    // Absent means on here, while the flags of entries and endpoints default to off.
    info.enableEncrypt = fields::optionalBool(object, "enableEncrypt").value_or(true);
    info.preferredEncryptVersion = fields::text(object, "preferredEncryptVersion", QStringLiteral("v2"));
    return info;
}

// Falls back to the first entry when none supports encryption, so the result is empty only when
// the list is. buildSubscriptionUrl relies on this when it dereferences the result.
std::optional<SubscriptionUrlInfo> SubscriptionInfo::firstEncryptUrl() const
{
    for (const auto& entry : urls) {
        if (entry.supportEncrypt)
            return entry;
    }
    if (!urls.isEmpty())
        return urls.first();
    return std::nullopt;
}

// Has no such fallback: the list is empty when no entry supports encryption.
QList<SubscriptionUrlInfo> SubscriptionInfo::encryptUrls() const
{
    QList<SubscriptionUrlInfo> result;
    for (const auto& entry : urls) {
        if (entry.supportEncrypt)
            result << entry;
    }
    return result;
}

std::optional<QString> SubscriptionInfo::buildSubscriptionUrl(const QString& token, bool preferEncrypt) const
{
    if (urls.isEmpty())
        return std::nullopt;
    // Either flag selects the entry through firstEncryptUrl, but only enableEncrypt goes on to the
    // endpoint choice. With preferEncrypt true and enableEncrypt false, an entry that supports
    // encryption is asked for its normal endpoint.
    const SubscriptionUrlInfo entry = preferEncrypt || enableEncrypt ? *firstEncryptUrl() : urls.first();
    return entry.buildSubscriptionUrl(token, enableEncrypt);
}

QString SubscriptionInfo::toString() const
{
    return QStringLiteral("SubscriptionInfo(urls: %1, encrypt: %2)").arg(urls.size()).arg(yesNo(enableEncrypt));
}

} // namespace kestivo::account
