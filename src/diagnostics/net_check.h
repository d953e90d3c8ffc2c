#pragma once

// The steps of the network check: the name lookup with its judgement of the
// answers and the probe for a resolver that answers for names that do not
// exist, and one HTTPS probe. Each step ends in result lines; no failure
// throws. The page runs them one after another.

#include "common/async/owner_token.h"
#include "common/required.h"
#include "diagnostics/net_check_http.h"
#include "diagnostics/net_check_resolver.h"
#include "diagnostics/net_check_step.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class NetCheck {
public:
    struct Deps {
        std::shared_ptr<NetCheckResolver> resolver;
        std::shared_ptr<NetCheckHttp> http;
        /// Microseconds since the epoch; names the wildcard probe.
        Required<qint64()> nowMicros;
    };
    /// Over the system resolver and Qt's network access.
    static Deps systemDeps();

    static constexpr std::chrono::milliseconds kLookupTimeout { 5000 };
    static constexpr std::chrono::milliseconds kWildcardTimeout { 4000 };
    static constexpr std::chrono::milliseconds kHttpTimeout { 8000 };
    /// The wildcard probe's label begins with this.
    static inline const QString kProbePrefix = QStringLiteral("zuvonx");

    explicit NetCheck(Deps deps);

    /// Resolves the host and judges each answer; when none is suspicious,
    /// also whether a made-up subdomain resolves.
    QCoro::Task<QList<NetCheckStep>> checkDns(QString host);
    /// The first address a made-up subdomain of the host resolves to; none
    /// for an IP literal, a host without a dot, an empty answer, a time-out
    /// or a failure.
    QCoro::Task<std::optional<QString>> probeNonexistentSubdomain(QString host);
    /// One GET on the route: passes for a final status from 200 to 399.
    QCoro::Task<NetCheckStep> checkHttp(QUrl url, NetCheckRoute route);

    /// The address's host, or the address itself when it has none.
    static QString shortHost(const QUrl& url);
    /// "125m7s": whole minutes and the seconds past them.
    static QString elapsedText(std::chrono::milliseconds elapsed);

private:
    Deps m_deps;
    OwnerToken m_owner;
};

} // namespace kestivo
