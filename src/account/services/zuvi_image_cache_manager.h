#pragma once

// The process-wide image cache of the pages' remote images (plan pictures,
// notices, avatars): a disk cache "zuviImages" whose entries go stale after 14
// days and of which at most 200 are kept, filled through the fallback image
// client so that images still arrive when the direct path is blocked. A
// download holds its whole image in memory, so only a few run at once.

#include "account/services/fallback_http_client.h"
#include "common/async/completer.h"

#include <QNetworkDiskCache>
#include <QObject>
#include <QQmlNetworkAccessManagerFactory>

#include <chrono>
#include <deque>
#include <memory>

class QQmlEngine;

namespace kestivo::account {

/// A disk cache bounded by age and by the number of entries.
class ZuviImageDiskCache : public QNetworkDiskCache {
    Q_OBJECT
public:
    ZuviImageDiskCache(std::chrono::seconds stalePeriod, int maxObjects, QObject* parent = nullptr);

    void insert(QIODevice* device) override;
    /// Removes stale entries, then the oldest beyond the count limit.
    void prune();
    int entryCount() const;

private:
    std::chrono::seconds m_stalePeriod;
    int m_maxObjects;
};

class ZuviImageCacheManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCacheKey = "zuviImages";
    static constexpr std::chrono::seconds kStalePeriod { 1209600 };
    static constexpr int kMaxObjects = 200;
    /// Downloads running at once, each of at most FallbackHttpClient::kMaxBody
    /// bytes; the others wait for a place in the order they came.
    static constexpr int kMaxDownloadsAtOnce = 4;

    /// Created at first use on the application's thread; downloads through
    /// the application's proxy rule first and the built-in proxy second.
    static ZuviImageCacheManager& instance();

    ZuviImageCacheManager(const QString& cacheDirectory, QNetworkAccessManager* direct, ProxyUrlResolver proxyUrl,
                          QObject* parent = nullptr);
    ~ZuviImageCacheManager() override;

    /// The cached image, else the downloaded one (kept when it is a 200).
    QCoro::Task<FallbackResponse> fetch(QNetworkRequest request);
    ZuviImageDiskCache* cache() const { return m_cache; }

    /// Makes the engine's network requests (Image sources) go through this cache.
    void installOn(QQmlEngine& engine);

private:
    /// False when the manager went away while the download waited.
    QCoro::Task<bool> takeDownloadPlace();
    void leaveDownloadPlace();

    ZuviImageDiskCache* m_cache;
    FallbackHttpClient m_client;
    int m_downloading = 0;
    std::deque<std::shared_ptr<Completer<bool>>> m_waiting;
    // The engine does not own its factory.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> m_factory;
};

/// The QML engine's manager factory: its managers may live on the engine's
/// loader threads and hand every GET to the one cache manager.
class ZuviImageNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit ZuviImageNetworkFactory(ZuviImageCacheManager* manager);
    QNetworkAccessManager* create(QObject* parent) override;

private:
    ZuviImageCacheManager* m_manager;
};

} // namespace kestivo::account
