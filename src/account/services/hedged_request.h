#pragma once

// A request sent on two routes: the primary at once, the backup when the
// primary is slow or fails at the network level. The first success wins;
// any other failure of the primary ends the call at once; when both routes
// failed, the primary's error is the one passed on. Neither route is
// cancelled when the other wins.

#include "common/async/completer.h"
#include "common/async/detached_task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

/// Time-outs, refused or reset connections, socket errors and TLS handshake
/// failures (not certificate refusals): what another route may get around.
bool isNetworkClassFailure(std::exception_ptr error);

template <typename T> struct HedgedRoutes {
    std::function<QCoro::Task<T>()> primary;
    /// None: there is no second route.
    std::function<std::optional<QCoro::Task<T>>()> backup;
    std::function<QString(std::exception_ptr)> describeError;
    std::function<void(const QString&)> onLog;
    std::chrono::milliseconds slowAfter { 1200 };
};

namespace hedge_detail {

template <typename T> struct State {
    HedgedRoutes<T> routes;
    std::shared_ptr<Completer<T>> result = Completer<T>::create();
    std::exception_ptr primaryError;
    bool backupStarted = false;
    bool backupOver = false;
    bool timerCancelled = false;

    void log(const QString& line) const
    {
        if (routes.onLog)
            routes.onLog(line);
    }
    void checkBothOver()
    {
        if (!result->isCompleted() && primaryError && backupOver)
            result->completeError(primaryError);
    }
};

template <typename T> QCoro::Task<> runBackup(std::shared_ptr<State<T>> s, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        if (!s->result->isCompleted()) {
            s->timerCancelled = true;
            s->log(QStringLiteral("备用线路成功"));
            s->result->complete(std::move(value));
        }
    } catch (...) {
        s->backupOver = true;
        s->log(QStringLiteral("备用线路失败: ")
               + (s->routes.describeError ? s->routes.describeError(std::current_exception()) : QString()));
        s->checkBothOver();
    }
}

template <typename T> void startBackup(const std::shared_ptr<State<T>>& s, const QString& reason)
{
    if (s->backupStarted || s->result->isCompleted())
        return;
    s->backupStarted = true;
    std::optional<QCoro::Task<T>> task;
    try {
        if (s->routes.backup)
            task = s->routes.backup();
    } catch (...) {
        task.reset();
    }
    if (!task) {
        s->backupOver = true;
        s->checkBothOver();
        return;
    }
    s->log(QStringLiteral("备用线路启动(") + reason + u')');
    detachTask(runBackup<T>(s, std::move(*task)));
}

template <typename T> QCoro::Task<> runPrimary(std::shared_ptr<State<T>> s)
{
    try {
        T value = co_await s->routes.primary();
        if (!s->result->isCompleted()) {
            s->timerCancelled = true;
            s->result->complete(std::move(value));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (s->result->isCompleted())
            co_return;
        s->timerCancelled = true;
        if (isNetworkClassFailure(error)) {
            s->primaryError = error;
            startBackup<T>(s, QStringLiteral("直连不通"));
            s->checkBothOver();
        } else {
            s->result->completeError(error);
        }
    }
}

} // namespace hedge_detail

template <typename T> QCoro::Task<T> hedgedRequest(HedgedRoutes<T> routes)
{
    auto state = std::make_shared<hedge_detail::State<T>>();
    state->routes = std::move(routes);
    QTimer::singleShot(state->routes.slowAfter, [state] {
        if (!state->timerCancelled)
            hedge_detail::startBackup<T>(state, QStringLiteral("直连慢"));
    });
    detachTask(hedge_detail::runPrimary<T>(state));
    auto result = state->result;
    co_return co_await result->future();
}

} // namespace kestivo::account
