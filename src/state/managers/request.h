#pragma once

// The process-wide HTTP helper: a plain client that stamps the application's
// User-Agent on every request, and the exit-IP check against public
// IP-information services.

#include "common/cancel_token.h"
#include "common/http_client.h"
#include "models/ip_info.h"
#include "models/result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace kestivo {

/// The shape of an IP-information service's JSON answer.
enum class IpAnswerForm {
    countryCode, ///< {"ip", "country_code"}
    country, ///< {"ip", "country"}
};

struct IpService {
    QUrl url;
    IpAnswerForm form = IpAnswerForm::countryCode;
};

class Request {
public:
    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    /// The plain client; its requests carry the application's User-Agent.
    HttpClient& client();

    /// Asks every IP-information service at once; the first good answer wins
    /// and cancels `cancelToken`, which ends the other requests. An answer
    /// past a few KiB is cut off and counts as a failed service. All services
    /// failing gives success without data; a token cancelled by the caller
    /// gives the error "cancelled". Never throws.
    QCoro::Task<Result<IpInfo>> checkIp(CancelToken cancelToken);

    /// The services asked by `checkIp`; the built-in four unless set.
    const QList<IpService>& ipServices() const { return m_ipServices; }
    void setIpServices(QList<IpService> services);
    static QList<IpService> defaultIpServices();

    /// The build value that replaces the built-in services: a JSON list of
    /// {"url": "http(s)://…", "answer": "country_code" | "country"}.
    static constexpr const char* kIpServicesKey = "EXIT_IP_SERVICES";
    /// The services a value of that key names. An absent or blank value
    /// gives the built-in four; a value that is not such a list (or names an
    /// address that is not http(s) with a host, or more than eight) gives
    /// none and its reason in `error`.
    static std::optional<QList<IpService>> ipServicesFromSetting(const QString& text, QString* error = nullptr);
    /// The first check takes its services from the build values (read then,
    /// not before: most runs never check).
    void useIpServicesFromBuildValues() { m_servicesFromBuildValues = true; }

    /// How long one service may stay silent, while connecting or receiving.
    std::chrono::milliseconds ipServiceTimeout() const { return m_ipServiceTimeout; }
    void setIpServiceTimeout(std::chrono::milliseconds timeout);
    /// How long one service's whole exchange may take, redirects included:
    /// twice its time-out. A service cut off there counts as failed.
    std::chrono::milliseconds ipServiceDeadline() const { return 2 * m_ipServiceTimeout; }

private:
    QList<IpService> m_ipServices;
    bool m_servicesFromBuildValues = false;
    std::chrono::milliseconds m_ipServiceTimeout { 8000 };
};

/// The process-wide instance, created at first use.
Request& request();

} // namespace kestivo
