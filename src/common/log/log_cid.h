#pragma once

// Correlation ids: every log line written inside one user action (a connect,
// a sign-in) ends with " [cid=<id>]". The id rides on the flow context, so it
// survives awaits, timers and callbacks, and two interleaved flows keep their
// own ids.

#include "common/async/flow_await.h"
#include "common/async/flow_context.h"

#include <QString>

#include <optional>

namespace kestivo {

/// The flow-context key under which a flow carries its correlation id.
inline const QString kLogCidKey = QStringLiteral("zuviLogCid");

/// prefix + "-" + a process-wide counter in base 36 + the epoch milliseconds
/// modulo 36^3 in base 36: "connect-5ya".
QString newLogCid(const QString& prefix);
/// The same, at a given epoch millisecond count (for tests).
QString newLogCid(const QString& prefix, qint64 epochMilliseconds);

namespace log_cid_detail {
/// Awaits a task of another flow and resumes the caller in its own flow, so
/// that an outer id is back once an inner flow has ended.
template <typename T> QCoro::Task<T> resumeInCallerFlow(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>)
        co_await carryFlow(std::move(task));
    else
        co_return co_await carryFlow(std::move(task));
}
} // namespace log_cid_detail

/// Runs body (a callable returning an eagerly started QCoro::Task) with the
/// correlation id attached to its flow; returns a task with the body's result.
template <typename Body> auto runWithLogCid(const QString& cid, Body&& body)
{
    auto task = runInFlow(kLogCidKey, cid, std::forward<Body>(body));
    return log_cid_detail::resumeInCallerFlow(std::move(task));
}

/// The correlation id of the current flow, or none.
std::optional<QString> currentLogCid();

} // namespace kestivo
