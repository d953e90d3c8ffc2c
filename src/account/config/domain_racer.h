#pragma once

// What the remote configuration needs of domain racing: probe candidate
// addresses directly and through each given proxy at once and name the first
// combination that answers. The panel's own racing (with its time-outs, trust
// rules and cancellation) can take the default's place.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo::account {

struct DomainRacingResult {
    /// The candidate as the caller gave it (with "https://" added when the
    /// caller asked for it).
    QString domain;
    bool viaProxy = false;
    std::optional<QString> proxyUrl;
    qint64 responseTime = 0;
};

class DomainRacer {
public:
    virtual ~DomainRacer() = default;
    /// Never fails; none when no probe answered.
    virtual QCoro::Task<std::optional<DomainRacingResult>>
    raceSelectFastestDomain(QStringList domains, bool ensureHttps, QStringList proxyUrls) = 0;
};

/// Probes "<candidate>/<API prefix>/guest/comm/config" directly and through
/// each SOCKS5 proxy at once; the first answer below status 500 wins and the
/// other probes are aborted. Certificates are always verified.
class FirstAnswerRacer : public DomainRacer {
public:
    explicit FirstAnswerRacer(QString apiPrefix = QStringLiteral("/api/v1"));
    QCoro::Task<std::optional<DomainRacingResult>> raceSelectFastestDomain(QStringList domains, bool ensureHttps,
                                                                           QStringList proxyUrls) override;

    static QString buildTestUrl(const QString& candidate, const QString& apiPrefix);

private:
    QString m_apiPrefix;
};

} // namespace kestivo::account
