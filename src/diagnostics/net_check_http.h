#pragma once

// The HTTPS probe of the network check: one GET, on a route the caller
// names. The direct route takes no proxy at all, whatever the application's
// proxy rule says, so that the first pass tests the user's own network even
// while connected; the proxied route goes through the core's mixed port on
// 127.0.0.1. Tests put a prober of their own in its place.

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace kestivo {

/// How a probe reaches its site.
struct NetCheckRoute {
    /// The core's mixed port; none: directly.
    std::optional<int> proxyPort;

    static NetCheckRoute direct() { return {}; }
    static NetCheckRoute throughCore(int mixedPort) { return { mixedPort }; }
    bool operator==(const NetCheckRoute&) const = default;
};

struct NetCheckHttpOutcome {
    enum class Outcome { answered, timedOut, failed };
    Outcome outcome = Outcome::answered;
    /// The final status, redirects followed.
    int status = 0;
    /// The failure's message (the platform's text of a socket or TLS error).
    QString error;
};

class NetCheckHttp {
public:
    virtual ~NetCheckHttp() = default;
    /// Never throws. The time-out only abandons the wait.
    virtual QCoro::Task<NetCheckHttpOutcome> get(QUrl url, NetCheckRoute route, std::chrono::milliseconds timeout) = 0;
};

/// Over a client of its own per request, refusing invalid certificates and
/// following redirects as Qt does by default.
class QtNetCheckHttp : public NetCheckHttp {
public:
    QCoro::Task<NetCheckHttpOutcome> get(QUrl url, NetCheckRoute route, std::chrono::milliseconds timeout) override;

    /// An abandoned request still ends by this bound: a peer that trickles
    /// forever must not keep a connection open for good.
    static constexpr std::chrono::seconds kRequestBound { 30 };
};

} // namespace kestivo
