/*
 * Keeps the proxy lists that a configuration takes from inline entries, local files or downloads.
 * load rebuilds the whole list from the document and reads what is already on disk; fetchRemote
 * then downloads the HTTP providers and replaces their proxies in place, emitting updated() after
 * each success. A generation number raised by load ties each download to the list it was started
 * for. Files and downloads pass through the same readProxies filter.
 */
#include "proxy_providers.h"

#include "config_document.h"
#include "core_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>

namespace kestivo::zuvicore {

// The two forms differ in optional fields: upstream always has subscriptionInfo, even when null,
// and never a path, while the other form includes each only when it is set.
Json ProxyProvider::toJson(const Json& proxyList, bool upstream) const
{
    Json provider { { "name", toStd(name) },
                    { "type", "Proxy" },
                    { "vehicleType", toStd(vehicleType) },
                    { "proxies", proxyList },
                    { "testUrl", toStd(testUrl) },
                    { "expectedStatus", "*" },
                    { "updatedAt", toStd(updatedAt.toUTC().toString(Qt::ISODateWithMs)) } };
    if (upstream) {
        provider["subscriptionInfo"] = subscriptionInfo;
        return provider;
    }
    if (!path.isEmpty())
        provider["path"] = toStd(path);
    if (!subscriptionInfo.is_null())
        provider["subscriptionInfo"] = subscriptionInfo;
    return provider;
}

// Accepts a document with a "proxies" list or a bare list. Entries without a name or with an
// unknown type are skipped, and unreadable YAML gives an empty list instead of an exception.
QList<Json> ProxyProviders::readProxies(const QByteArray& text)
{
    QList<Json> proxies;
    Json doc;
    try {
        doc = ConfigDocument::readYaml(text);
    } catch (const ConfigError&) {
        return proxies;
    }
    const Json list = doc.is_object() ? listAt(doc, "proxies") : doc;
    for (const Json& proxy : list.is_array() ? list : Json::array())
        if (proxy.is_object() && !textAt(proxy, "name").isEmpty()
            && !ConfigDocument::proxyTypeWord(textAt(proxy, "type")).isEmpty())
            proxies.append(proxy);
    return proxies;
}

// Throws ConfigError on the first provider whose path does not lie below the home directory. The
// old list is gone by then, and providers read before the bad one remain.
void ProxyProviders::load(const Json& document, const QString& home)
{
    // Makes replies to downloads started for the previous list be ignored.
    ++generation_;
    providers_.clear();
    const Json map = mapAt(document, "proxy-providers");
    const QString homePath
        = QDir(home).canonicalPath().isEmpty() ? QDir(home).absolutePath() : QDir(home).canonicalPath();
    for (const auto& [key, config] : map.items()) {
        ProxyProvider provider;
        provider.name = fromStd(key);
        const QString type = textAt(config, "type").toLower();
        provider.url = textAt(config, "url");
        provider.testUrl = textAt(mapAt(config, "health-check"), "url");
        provider.updatedAt = QDateTime::currentDateTimeUtc();
        if (type == QLatin1String("inline")) {
            provider.vehicleType = QStringLiteral("Inline");
            for (const Json& proxy : listAt(config, "payload"))
                if (proxy.is_object() && !ConfigDocument::proxyTypeWord(textAt(proxy, "type")).isEmpty())
                    provider.proxies.append(proxy);
            providers_.append(provider);
            continue;
        }
        provider.vehicleType = type == QLatin1String("http") ? QStringLiteral("HTTP") : QStringLiteral("File");
        QString path = textAt(config, "path");
        // Without a path the file name comes from the MD5 of the URL, so the same URL finds its
        // earlier download again.
        if (path.isEmpty() && type == QLatin1String("http"))
            path = QStringLiteral("proxies/")
                + QString::fromLatin1(QCryptographicHash::hash(provider.url.toUtf8(), QCryptographicHash::Md5).toHex())
                + QStringLiteral(".yaml");
        // Cleaning resolves ".." before the comparison. The added slash keeps /data/core2/a.yaml
        // from passing as part of /data/core, and the home directory itself, which would match, is
        // refused separately.
        const QString absolute = QDir::cleanPath(QDir(homePath).absoluteFilePath(path));
        if (path.isEmpty() || !(absolute + QLatin1Char('/')).startsWith(homePath + QLatin1Char('/'))
            || absolute == homePath)
            throw ConfigError(QStringLiteral("Parse config error: proxy provider \"%1\": path %2 is not subpath of "
                                             "home directory")
                                  .arg(provider.name, path));
        provider.path = absolute;
        QFile file(absolute);
        // A file that cannot be opened is no error: the provider starts with no proxies and the
        // current time.
        if (file.open(QIODevice::ReadOnly)) {
            provider.proxies = readProxies(file.readAll());
            provider.updatedAt = QFileInfo(absolute).lastModified().toUTC();
        }
        providers_.append(provider);
    }
}

// Starts all downloads at once and returns; each result is handled later in its own finished
// callback.
void ProxyProviders::fetchRemote()
{
    // Downloads go out directly, whatever proxy the application has set.
    network_.setProxy(QNetworkProxy::NoProxy);
    const int generation = generation_;
    for (const ProxyProvider& provider : std::as_const(providers_)) {
        if (provider.vehicleType != QLatin1String("HTTP") || provider.url.isEmpty())
            continue;
        QNetworkRequest request { QUrl(provider.url) };
        // Aborts after 30 seconds without any transfer; it does not limit the total time.
        request.setTransferTimeout(30000);
        QNetworkReply* reply = network_.get(request);
        const QString name = provider.name;
        connect(reply, &QNetworkReply::finished, this, [this, reply, name, generation] {
            // Comes first so that the reply is also freed on the early returns below.
            reply->deleteLater();
            if (generation != generation_)
                return;
            auto it = std::find_if(providers_.begin(), providers_.end(),
                                   [&](const ProxyProvider& p) { return p.name == name; });
            if (it == providers_.end())
                return;
            if (reply->error() != QNetworkReply::NoError) {
                CoreLog::instance().warning(
                    QStringLiteral("[Provider] %1 pull error: %2").arg(name, reply->errorString()));
                return;
            }
            const QByteArray body = reply->readAll();
            const QList<Json> proxies = readProxies(body);
            // Checked before anything is stored, so an error page or empty document replaces
            // neither the file nor the proxies in use.
            if (proxies.isEmpty()) {
                CoreLog::instance().warning(
                    QStringLiteral("[Provider] %1 pull error: no proxies in the downloaded file").arg(name));
                return;
            }
            QDir().mkpath(QFileInfo(it->path).absolutePath());
            // QSaveFile writes to a temporary file and replaces the old one on commit, so an
            // interrupted write leaves the previous file whole.
            QSaveFile file(it->path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(body);
                file.commit();
            }
            it->proxies = proxies;
            it->updatedAt = QDateTime::currentDateTimeUtc();
            const QByteArray info = reply->rawHeader("subscription-userinfo");
            if (!info.isEmpty()) {
                Json parsed = Json::object();
                // "upload=12; total=300" becomes Upload 12 and Total 300. Parts that are not a
                // single key=value pair are skipped, and a value that is not a number becomes 0.
                for (const QByteArray& part : info.split(';')) {
                    const QList<QByteArray> pair = part.trimmed().split('=');
                    if (pair.size() == 2) {
                        const QString key = QString::fromLatin1(pair[0].trimmed()).toLower();
                        const qint64 value = pair[1].trimmed().toLongLong();
                        const QString name = key.left(1).toUpper() + key.mid(1);
                        parsed[toStd(name)] = value;
                    }
                }
                it->subscriptionInfo = parsed;
            }
            CoreLog::instance().info(
                QStringLiteral("[Provider] %1's proxies update to %2 nodes").arg(name).arg(proxies.size()));
            emit updated();
        });
    }
}

// The pointer refers into the list and must not be kept across a load; null means no provider has
// that name.
const ProxyProvider* ProxyProviders::find(const QString& name) const
{
    for (const ProxyProvider& provider : providers_)
        if (provider.name == name)
            return &provider;
    return nullptr;
}

} // namespace kestivo::zuvicore
