#pragma once

// One request of the panel transport, as it travels through the interceptor
// chain and every resend: method, address, headers, body, time-outs and the
// per-request flags.

#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

/// Flag names carried in PanelRequest::flags.
namespace flag {
inline constexpr const char* skipAuthError = "_skip_auth_error";
inline constexpr const char* replaySafe = "_replay_safe";
inline constexpr const char* startedMs = "_started_ms";
inline constexpr const char* tlsFallback = "_tls_fallback";
inline constexpr const char* fallbackReason = "_fallback_reason";
inline constexpr const char* failoverCount = "_failover_count";
inline constexpr const char* transitionEpoch = "_transition_epoch";
inline constexpr const char* transitionRetried = "_transition_retried";
inline constexpr const char* mwPlain = "_mw_plain";
} // namespace flag

struct PanelRequest {
    QString method = QStringLiteral("GET");
    /// Base address; empty takes the sending client's own.
    QString baseUrl;
    /// Path below the base address (API prefix included).
    QString path;
    /// Query parameters in order; values already in their text form.
    QList<std::pair<QString, QString>> query;
    /// Header names as given; lookups ignore letter case.
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;
    Json flags = Json::object();
    std::optional<int> connectTimeoutMs;
    std::optional<int> sendTimeoutMs;
    std::optional<int> receiveTimeoutMs;
    /// Statuses accepted besides 200 to 299.
    QList<int> acceptedStatuses;

    bool flagTrue(const char* name) const;
    std::optional<qint64> flagInt(const char* name) const;
    std::optional<QString> flagText(const char* name) const;
    void setHeader(const QString& name, const QString& value);
    std::optional<QString> header(const QString& name) const;
    bool isIdempotent() const;
    /// Path with the query appended, as sent.
    QString pathWithQuery() const;
    /// Path without its query string, for log lines (sign-in codes travel in queries).
    QString logPath() const;
    /// The whole request address.
    QString url() const;
};

struct PanelResponse {
    PanelRequest request;
    int status = 0;
    /// Header names in lower case.
    QMap<QString, QString> headers;
    /// Text while raw; the parsed or normalised value after the response stages.
    Json body;

    std::optional<QString> header(const QString& lowerName) const;
};

} // namespace kestivo::boardsdk
