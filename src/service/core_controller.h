#pragma once

// The helper's hold on the core: the start sequence behind POST /start,
// stopping, the supervisor that restarts a crashed core, the readers of its
// output and the helper log.
//
// Locks: the operation lock serialises starts and stops; the core record,
// the last start parameters and the restart times each have their own lock,
// never two held together except core record -> helper log.

#include "service/helper_log.h"
#include "service/helper_settings.h"
#include "service/start_params.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace kestivo::helper {

struct CoreControllerOptions {
    /// The helper executable whose directory holds the core (empty: this
    /// process's executable).
    QString helperExecutable;
    /// How long a stopped core may take to end before it is killed.
    std::chrono::milliseconds stopGrace { 3000 };
    /// Where network devices are listed (the TUN check looks here).
    QString sysClassNet = QStringLiteral("/sys/class/net");
};

class CoreController : public std::enable_shared_from_this<CoreController> {
public:
    static std::shared_ptr<CoreController> create(HelperSettings settings, CoreControllerOptions options = {});

    /// Validates, stops the running core and starts a new one for the
    /// requesting local user, whose home it must be. Returns an empty text
    /// on success, else the refusal or failure text.
    QString startSequence(const StartParams& params, std::optional<uid_t> requester);
    /// Stops the running core, if any; always returns an empty text.
    QString killCore();
    /// killCore under the operation lock.
    void stopCoreLocked();
    /// A user session ended: stop the core and say so in the helper log.
    void stopCoreOnLogoff(const QString& session);

    std::mutex& operationLock() { return m_operation; }
    HelperLog& log() { return *m_log; }
    const HelperSettings& settings() const { return m_settings; }
    std::optional<pid_t> corePid() const;
    quint64 generation() const { return m_generation.load(); }

private:
    CoreController(HelperSettings settings, CoreControllerOptions options);

    struct Spawned {
        pid_t pid = -1;
        QString error;
    };
    Spawned spawnCore(const StartParams& params, std::optional<uid_t> requester);
    void superviseCore(quint64 generation);
    void cleanupOrphans(const QString& corePath);
    void watchTunDevice(pid_t core, const std::optional<QString>& configured);
    void clearRecordIf(quint64 generation);

    struct CoreRecord {
        pid_t pid = -1;
        bool ended = false; ///< reaped by the supervisor; the id may be reused
    };

    HelperSettings m_settings;
    CoreControllerOptions m_options;
    std::shared_ptr<HelperLog> m_log = std::make_shared<HelperLog>();

    std::mutex m_operation;
    mutable std::mutex m_recordMutex;
    std::optional<CoreRecord> m_record;
    std::atomic<quint64> m_generation { 0 };
    std::mutex m_paramsMutex;
    std::optional<StartParams> m_lastParams;
    std::optional<uid_t> m_lastRequester;
    std::mutex m_restartMutex;
    std::deque<std::chrono::steady_clock::time_point> m_restarts;
};

} // namespace kestivo::helper
