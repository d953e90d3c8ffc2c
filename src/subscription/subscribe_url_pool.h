#pragma once

// The account's known subscribe addresses in order of preference. The panel
// may name another domain each time it is asked for the subscribe address,
// so the pool asks repeatedly ("discovery"), keeps what it found across runs
// (in the per-user protected form: the addresses carry the account's token),
// and downloads either as a staggered race over all addresses and their
// mirrors on reachable panel origins, or one address after another. A
// successful address moves to the front, a failing one to the back.

#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/date_time.h"
#include "subscription/subscribe_download_attempt.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {
class KeyValueStore;
}

namespace kestivo::subscription {

class SubscribeUrlPool {
public:
    static constexpr const char* kRecordKey = "subscribe_url_pool_v1";
    static constexpr std::chrono::hours kFreshFor { 24 };

    struct Timings {
        std::chrono::milliseconds stagger { 1500 };
        std::chrono::milliseconds discoveryPause { 200 };
    };

    /// origins: the reachable panel origins, fastest first. subscribeUrl: the
    /// panel's answer to the request for the account's subscribe address.
    SubscribeUrlPool(std::shared_ptr<KeyValueStore> prefs, std::function<QStringList()> origins,
                     std::function<QCoro::Task<QString>()> subscribeUrl);
    SubscribeUrlPool(std::shared_ptr<KeyValueStore> prefs, std::function<QStringList()> origins,
                     std::function<QCoro::Task<QString>()> subscribeUrl, Timings timings);

    /// Reads the stored record (either stored form); an unreadable one leaves
    /// the pool empty and stale.
    QCoro::Task<> load();

    bool hasUrls() const { return !m_state->urls.isEmpty(); }
    bool isStale() const;
    QStringList urls() const { return m_state->urls; }

    void adoptSubscription(const QString& url);
    QCoro::Task<SubscribeDownloadResult> raceDownload(QString socks);
    QCoro::Task<SubscribeDownloadResult> serialDownload(std::optional<QString> socks);
    QCoro::Task<> reportContentInvalid(QString url);
    /// Never fails.
    QCoro::Task<> discoverInBackground();
    QCoro::Task<> clearAll();

    /// Raised by every clearAll: pools from before a clear no longer write.
    static int currentGeneration();

private:
    struct State {
        QStringList urls;
        std::optional<DateTime> lastDiscoverAt;
        std::shared_ptr<Completer<bool>> discovery;
        std::shared_ptr<Completer<SubscribeDownloadResult>> race;
        bool clearing = false;
        int generation = 0;
        std::shared_ptr<Completer<bool>> lastPromoteWrite;
        std::shared_ptr<Completer<bool>> lastDemoteWrite;
    };
    struct Race;

    QCoro::Task<> persist();
    std::shared_ptr<Completer<bool>> persistTracked();
    QCoro::Task<> promote(QString url);
    QCoro::Task<> demote(QString url);
    QStringList candidates() const;
    QCoro::Task<> discover();
    QCoro::Task<> doDiscover();
    QCoro::Task<SubscribeDownloadResult> doRace(QString socks);
    QCoro::Task<SubscribeDownloadResult> trySerialExcluding(QStringList excluded, std::optional<QString> socks,
                                                            QStringList* tried);

    std::shared_ptr<KeyValueStore> m_prefs;
    std::function<QStringList()> m_origins;
    std::function<QCoro::Task<QString>()> m_subscribeUrl;
    Timings m_timings;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    /// A discovery that sleeps between its questions may outlive the pool (a
    /// session ended meanwhile) and must not touch it.
    OwnerToken m_owner;
};

} // namespace kestivo::subscription
