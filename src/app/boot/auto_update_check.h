#pragma once

// The automatic update check of the running application: at most one check
// or update dialog at a time (a request meanwhile runs once more after it),
// at most one check per six hours against the same update information, half
// an hour after a failed one, and no dialog for a version the user put off
// within the last three days unless the update is forced.

#include "common/async/owner_token.h"
#include "updates/update_check_port.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

class KeyValueStore;

class AutoUpdateCheck {
public:
    struct Deps {
        std::shared_ptr<KeyValueStore> store;
        UpdateCheckPort& port;
        /// Epoch milliseconds.
        // optional: the system clock when empty (tests set the time)
        std::function<qint64()> nowMs = {};
        /// Debug console lines.
        // optional: qDebug when empty (tests read the lines)
        std::function<void(const QString&)> print = {};
    };

    static constexpr qint64 kThrottleMs = 21'600'000; // 6 h
    static constexpr qint64 kFailureBackdateMs = 19'800'000; // a failed check counts 5.5 h old
    static constexpr qint64 kDismissalMs = 259'200'000; // 72 h
    static inline const QString kLastAtKey = QStringLiteral("update_check_auto_last_at");
    static inline const QString kSignatureKey = QStringLiteral("update_check_auto_sig");
    static inline const QString kDismissedVersionKey = QStringLiteral("update_check_dismissed_version");
    static inline const QString kDismissedAtKey = QStringLiteral("update_check_dismissed_at");

    explicit AutoUpdateCheck(Deps deps);
    AutoUpdateCheck(const AutoUpdateCheck&) = delete;
    AutoUpdateCheck& operator=(const AutoUpdateCheck&) = delete;

    /// Starts a check, or marks one to follow the running one.
    void check();
    bool running() const { return m_running; }

private:
    QCoro::Task<> run();
    /// Ends a flow: a check asked for meanwhile starts now.
    void release();
    qint64 now() const;
    void print(const QString& line) const;

    Deps m_deps;
    bool m_running = false;
    bool m_recheckPending = false;
    /// A check or dialog may outlive this object. Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
