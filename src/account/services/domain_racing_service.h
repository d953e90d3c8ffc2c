#pragma once

// Finds which panel or subscription address answers, and by which route: every
// candidate is probed directly and through each given SOCKS5 proxy at once.
// The fastest race takes the first answer and aborts the rest; the collect
// race returns at the first answer and keeps collecting in the background for
// at most 20 s. An answer below status 500 counts as reachable; certificates
// are always verified. Proxy credentials never reach a log line or a failure
// text: proxies show as host and port. The lists come from a remote document,
// so a race is bounded: the candidates go in waves of 16 (each probed
// directly and through the first 16 proxies), the next wave starting only
// when the one before ended without an answer, for at most 8 waves and no
// wave starting 30 s or more after the race began. Each probe holds a
// network manager with a thread of its own, so only a bounded number run at
// once while the rest of a wave waits in launch order.

#include "account/config/domain_racer.h"
#include "common/async/scheduler.h"
#include "common/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestivo::account {

/// The outcome of one probe.
class DomainTestResult {
public:
    static DomainTestResult success(QString domain, qint64 responseTime, std::optional<QString> proxyUrl,
                                    bool viaProxy);
    static DomainTestResult failure(QString domain, QString error, qint64 responseTime, std::optional<QString> proxyUrl,
                                    bool viaProxy);

    const QString& domain() const { return m_domain; }
    bool isSuccess() const { return m_success; }
    qint64 responseTime() const { return m_responseTime; }
    const std::optional<QString>& error() const { return m_error; }
    bool viaProxy() const { return m_viaProxy; }
    const std::optional<QString>& proxyUrl() const { return m_proxyUrl; }
    QString toString() const;

private:
    DomainTestResult() = default;
    QString m_domain;
    bool m_success = false;
    qint64 m_responseTime = 0;
    std::optional<QString> m_error;
    bool m_viaProxy = false;
    std::optional<QString> m_proxyUrl;
};

QString racingResultText(const DomainRacingResult& result);

/// A proxy address split as the race reads it: every scheme is used as SOCKS5.
struct RaceProxyParts {
    QString host;
    QString port;
    std::optional<QString> username;
    std::optional<QString> password;
};

class DomainRacingService : public DomainRacer {
public:
    static constexpr int kConnectTimeoutMs = 8000;
    static constexpr int kResponseTimeoutMs = 10000;
    static constexpr int kCollectLimitMs = 20000;
    /// Candidates raced together; the next ones wait until these all failed.
    static constexpr qsizetype kDomainsPerWave = 16;
    static constexpr qsizetype kMaxWaves = 8;
    /// No wave starts this long after the race began.
    static constexpr int kWaveStartLimitMs = 30000;
    /// A race takes at most this many candidates and proxies, in order.
    static constexpr qsizetype kMaxRacedDomains = kDomainsPerWave * kMaxWaves;
    static constexpr qsizetype kMaxRacedProxies = 16;
    /// Probes running at once; the others wait for a place in launch order.
    static constexpr qsizetype kMaxProbesAtOnce = 32;

    QCoro::Task<std::optional<DomainRacingResult>> raceSelectFastestDomain(QStringList domains, bool ensureHttps,
                                                                           QStringList proxyUrls) override;

    /// Never fails; none for no candidates or when every probe failed.
    static QCoro::Task<std::optional<DomainRacingResult>> selectFastest(QStringList domains, bool ensureHttps,
                                                                        QStringList proxyUrls = {},
                                                                        Scheduler& clock = Scheduler::system());
    /// The answers sorted by time at the first answer (empty when none came);
    /// onAllCollected hears every answer collected until the probes of the
    /// wave that answered ended or 20 s passed, when the early list was not
    /// empty. Never fails.
    static QCoro::Task<QList<DomainRacingResult>>
    raceCollectAllDomains(QStringList domains, std::function<void(QList<DomainRacingResult>)> onAllCollected,
                          QStringList proxyUrls = {}, Scheduler& clock = Scheduler::system());

    /// The panel API prefix of the start-up settings, "/api/v1" without one.
    static QString apiPrefix();
    /// Trust for endpoints given as IP address and port; drops the cached one.
    static void setCertificatePath(const QString& path);

    static QCoro::Task<DomainTestResult> testSingleDomain(QString domain, CancelToken token, int number, bool viaProxy,
                                                          std::optional<QString> proxyUrl = {},
                                                          Scheduler& scheduler = Scheduler::system());
    static QString buildTestUrl(const QString& candidate);
    static bool isIpWithPort(const QString& text);
    static QString convertToHttpsUrl(const QString& text);
    /// Throws std::invalid_argument with the format message.
    static RaceProxyParts parseProxyConfig(const QString& proxyUrl);
    /// A proxy address for logs and failure texts: what follows its
    /// credentials, never the credentials.
    static QString proxyForDisplay(const QString& proxyUrl);

private:
    static QSslConfiguration securityContext();
};

} // namespace kestivo::account
