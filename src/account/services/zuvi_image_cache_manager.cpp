/*
 * Serves images from disk while their entry is live and otherwise downloads them, keeping answers
 * with status 200. A fetch looks in the cache, takes a download place, sends, gives the place back
 * and then stores the body, and storing prunes the cache. The places are shared through
 * m_downloading and the m_waiting queue, which have to stay in step. Destroying the manager ends
 * the waiting fetches with an error.
 */
#include "account/services/zuvi_image_cache_manager.h"

#include "account/services/zuvi_image_network_access_manager.h"
#include "common/zuvi_http_overrides.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace kestivo::account {

ZuviImageDiskCache::ZuviImageDiskCache(std::chrono::seconds stalePeriod, int maxObjects, QObject* parent)
    : QNetworkDiskCache(parent)
    , m_stalePeriod(stalePeriod)
    , m_maxObjects(maxObjects)
{ }

void ZuviImageDiskCache::insert(QIODevice* device)
{
    // The new entry has to be on disk before pruning, so that it is counted too.
    QNetworkDiskCache::insert(device);
    prune();
}

int ZuviImageDiskCache::entryCount() const
{
    int count = 0;
    QDirIterator files(cacheDirectory(), { QStringLiteral("*.d") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

void ZuviImageDiskCache::prune()
{
    if (cacheDirectory().isEmpty())
        return;
    struct Entry {
        QString path;
        QDateTime written;
    };
    std::vector<Entry> entries;
    QDirIterator files(cacheDirectory(), { QStringLiteral("*.d") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        entries.push_back({ path, QFileInfo(path).lastModified() });
    }
    // Newest first, so an entry's index is the number of newer ones: with a limit of 200, index
    // 199 may stay and index 200 goes even if fresh.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.written > b.written; });
    const QDateTime staleBefore = QDateTime::currentDateTime().addSecs(-qint64(m_stalePeriod.count()));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (int(i) < m_maxObjects && entries[i].written >= staleBefore)
            continue;
        // Removing by URL lets the cache keep its own size bookkeeping right; a file that yields
        // no URL, or that the cache does not remove, is deleted directly.
        const QUrl url = fileMetaData(entries[i].path).url();
        if (!url.isEmpty() && remove(url))
            continue;
        QFile::remove(entries[i].path);
    }
}

ZuviImageCacheManager& ZuviImageCacheManager::instance()
{
    static ZuviImageCacheManager* manager = [] {
        auto* direct = ZuviHttpOverrides::createHttpClient();
        auto* created = new ZuviImageCacheManager(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/')
                + QLatin1String(kCacheKey),
            direct, [] { return builtinProxyUrl(); }, QCoreApplication::instance());
        // As a child, the direct client is deleted in the QObject base destructor, after the
        // m_client member that was given it.
        direct->setParent(created);
        return created;
    }();
    return *manager;
}

ZuviImageCacheManager::ZuviImageCacheManager(const QString& cacheDirectory, QNetworkAccessManager* direct,
                                             ProxyUrlResolver proxyUrl, QObject* parent)
    : QObject(parent)
    , m_cache(new ZuviImageDiskCache(kStalePeriod, kMaxObjects, this))
    , m_client(direct, std::move(proxyUrl))
{
    m_cache->setCacheDirectory(cacheDirectory);
    // Clears what went stale since an earlier run; the directory must be set first, because
    // pruning returns at once without one.
    m_cache->prune();
}

ZuviImageCacheManager::~ZuviImageCacheManager()
{
    m_client.close();
    // The queue is emptied before the first waiter is told, so a fetch that resumes inside
    // complete cannot alter the list being walked.
    for (const auto& waiting : std::exchange(m_waiting, {}))
        waiting->complete(false);
}

QCoro::Task<bool> ZuviImageCacheManager::takeDownloadPlace()
{
    if (m_downloading < kMaxDownloadsAtOnce) {
        ++m_downloading;
        co_return true;
    }
    auto place = Completer<bool>::create();
    // A waiter leaves the counter alone, because the place it will inherit is already counted:
    // with four running, a fifth call queues and m_downloading stays 4.
    m_waiting.push_back(place);
    co_return co_await place->future();
}

void ZuviImageCacheManager::leaveDownloadPlace()
{
    if (m_waiting.empty()) {
        --m_downloading;
        return;
    }
    // The place goes straight to the download that has waited longest.
    const auto next = m_waiting.front();
    // Popped before completing, so that a re-entrant call cannot hand a place to the same waiter
    // twice; the local copy keeps the completer alive.
    m_waiting.pop_front();
    next->complete(true);
}

QCoro::Task<FallbackResponse> ZuviImageCacheManager::fetch(QNetworkRequest request)
{
    const QUrl url = request.url();
    const QNetworkCacheMetaData stored = m_cache->metaData(url);
    if (stored.isValid()) {
        // Pruning runs only at construction and on insert, so an entry can expire in between and
        // is checked again here.
        if (stored.expirationDate().isValid() && stored.expirationDate() < QDateTime::currentDateTimeUtc()) {
            m_cache->remove(url);
        } else if (std::unique_ptr<QIODevice> data { m_cache->data(url) }) {
            FallbackResponse cached;
            cached.status = 200;
            cached.headers = stored.rawHeaders();
            cached.body = data->readAll();
            co_return cached;
        }
    }
    QPointer<ZuviImageCacheManager> self(this);
    const bool placed = co_await takeDownloadPlace();
    if (!placed)
        throw FallbackRequestError(QStringLiteral("image client closed"), false);
    std::optional<FallbackResponse> downloaded;
    std::exception_ptr failure;
    // The failure is held until the place is given back; otherwise four failed downloads would use
    // up all places and later ones would wait forever.
    try {
        downloaded = co_await m_client.send(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        leaveDownloadPlace();
    if (failure)
        std::rethrow_exception(failure);
    FallbackResponse response = std::move(*downloaded);
    if (self && response.status == 200) {
        QNetworkCacheMetaData meta;
        // Stored under the requested URL, the key the lookup above uses.
        meta.setUrl(url);
        meta.setRawHeaders(response.headers);
        meta.setSaveToDisk(true);
        meta.setLastModified(QDateTime::currentDateTimeUtc());
        // The lifetime is the fixed period counted from now, whatever caching headers the server
        // sent.
        meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(qint64(kStalePeriod.count())));
        meta.setAttributes({ { QNetworkRequest::HttpStatusCodeAttribute, 200 } });
        if (QIODevice* device = m_cache->prepare(meta)) {
            device->write(response.body);
            m_cache->insert(device);
        }
    }
    co_return response;
}

void ZuviImageCacheManager::installOn(QQmlEngine& engine)
{
    // Later calls reuse the factory, since replacing it would delete one that an earlier engine
    // may still point to.
    if (!m_factory)
        m_factory = std::make_unique<ZuviImageNetworkFactory>(this);
    engine.setNetworkAccessManagerFactory(m_factory.get());
}

ZuviImageNetworkFactory::ZuviImageNetworkFactory(ZuviImageCacheManager* manager)
    : m_manager(manager)
{ }

QNetworkAccessManager* ZuviImageNetworkFactory::create(QObject* parent)
{
    return new ZuviImageNetworkAccessManager(m_manager, parent);
}

} // namespace kestivo::account
