#pragma once

// The only way into the connected and the disconnected state. Requests run
// strictly one after another on one serial chain; a connect attempt runs
// under a watchdog and carries a generation number, so that every later
// step of an attempt that was given up recognises it and leaves no trace.
// Every failure of a connect ends disconnected with one error toast; a mixed
// port held by another program instead leads to the port setting.

#include "common/async/completer.h"
#include "common/async/owner_token.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class AppController;
class CoreSetupException;

class StatusController {
public:
    explicit StatusController(AppController& controller);

    /// Queues one connect or disconnect; completes when it has run. A
    /// disconnect first moves the lifecycle's pending-start token on.
    QCoro::Task<> updateStatus(bool isStart, bool userInitiated = true);
    /// The request itself; code already on the chain calls it directly.
    QCoro::Task<> updateStatusBody(bool isStart, bool userInitiated);

    int connectGeneration() const { return m_connectGeneration; }
    void setAppliedProfileModified(std::optional<qint64> value) { m_appliedProfileModified = value; }
    std::optional<qint64> appliedProfileModified() const { return m_appliedProfileModified; }

    /// Runs the operation on the serial chain, after every request queued
    /// before it; completes with it.
    QCoro::Task<> runSerialized(std::function<QCoro::Task<>()> operation);

private:
    QCoro::Task<> updateStatusImpl(bool isStart, bool userInitiated);
    QCoro::Task<> connect(bool userInitiated);
    QCoro::Task<> disconnect();
    QCoro::Task<> connectSequence(int generation);
    QCoro::Task<> failConnect(QString logLine, QString toast, bool timedOut);
    bool current(int generation) const { return generation == m_connectGeneration; }
    /// The session ended as it should: nothing is left for the guardian.
    void standDownGuardian();

    AppController& m_controller;
    QCoro::Task<> pumpChain();

    struct Queued {
        std::function<QCoro::Task<>()> operation;
        std::shared_ptr<Completer<bool>> done;
    };
    /// The serial chain: requests waiting, and whether one runs.
    std::deque<Queued> m_chain;
    bool m_chainRunning = false;
    int m_connectGeneration = 0;
    std::optional<qint64> m_appliedProfileModified;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

/// The toast text of a failed core set-up: the first non-blank line of its
/// message, trimmed; the "core not ready" text when there is none.
QString coreSetupFailureHint(const CoreSetupException& error);

} // namespace kestivo
