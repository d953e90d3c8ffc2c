#pragma once

// The client's only door to the hosted routing backend, which stores each
// account's configuration-source mode and one dual flag. Every call is a
// hedged POST: direct first, and through the built-in fallback proxy as well
// when the direct route is slow or fails at the network level. No public
// operation passes a failure on: each gives a neutral result. The backend's
// address, API key and user-id key are build values, never logged.

#include "account/services/builtin_proxy_url.h"
#include "common/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kestivo::account {

struct UserLookupResult {
    std::optional<int> mode;
    bool failed = false;
};

/// A failed route of a backend call.
class RouteError : public std::runtime_error {
public:
    enum class Kind {
        connectionTimeout,
        receiveTimeout,
        connectionError,
        tlsHandshake,
        badCertificate,
        badResponse,
        cancelled,
        other
    };
    RouteError(Kind kind, QString message, std::optional<int> status = std::nullopt);
    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    std::optional<int> status() const { return m_status; }
    bool isNetworkClass() const;

private:
    Kind m_kind;
    QString m_message;
    std::optional<int> m_status;
};

struct RpcResponse {
    int status = 0;
    QByteArray body;
};

class SupabaseService {
public:
    static constexpr const char* kUrlKey = "ROUTING_BACKEND_URL";
    static constexpr const char* kApiKey = "ROUTING_BACKEND_KEY";
    static constexpr const char* kUserIdKey = "ROUTING_USER_ID_KEY";
    static constexpr int kTimeoutMs = 3000;
    static constexpr int kMaxProxyClients = 4;

    /// builtinProxyUrl by default.
    static ProxyUrlResolver proxyUrlResolver;

    static bool isConfigured();
    static QCoro::Task<UserLookupResult> queryUserBuiltin(QString email);
    static QCoro::Task<bool> syncUser(QString email, int mode);
    static QCoro::Task<bool> isDualOssEnabled();

    static QCoro::Task<RpcResponse> rpc(QString name, Json params);
    static QCoro::Task<RpcResponse> postWithFallback(QString url, QByteArray body, QString label);

    /// Base64 of HMAC-SHA-256 of the lower-cased, trimmed address under the
    /// user-id key.
    static QString hashEmail(const QString& email);
    static std::optional<int> coerceMode(const Json& value);
    static bool coerceFlag(const Json& value);
    static QString describeError(std::exception_ptr error);
    /// How many proxied clients are held (at most four).
    static int proxyClientCount();
    static void resetForTests();
};

} // namespace kestivo::account
