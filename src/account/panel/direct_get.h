#pragma once

// One GET that never goes through any proxy and verifies the server's
// certificate, with separate limits for the answer's head and its body and a
// bound on the body's size. It reports what went wrong by kind, so callers
// can tell a time-out from a refused connection or a TLS failure.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace kestivo::account {

enum class DirectGetFailure { none, timeout, network, tls, tooLarge, other };

struct DirectGetLimits {
    std::chrono::milliseconds head { 12000 };
    std::chrono::milliseconds body { 8000 };
    qint64 maxBodyBytes = 4 * 1024 * 1024;
};

struct DirectGetResult {
    /// The HTTP status once the head arrived.
    std::optional<int> status;
    /// The body of an answer that arrived whole.
    QByteArray body;
    DirectGetFailure failure = DirectGetFailure::none;
    /// The failure's text; empty without one.
    QString error;
};

/// Never fails. With readBodyOnlyOn200 a non-200 answer ends at its head.
QCoro::Task<DirectGetResult> directGet(QString url, DirectGetLimits limits, bool readBodyOnlyOn200 = true);

} // namespace kestivo::account
