#pragma once

// Whether a newer client build exists for this platform, whether the user
// must install it, and where its package and notes are: read from the update
// section of the remote configuration (the service fetches nothing itself).
// It also holds the version comparison every part of the update check uses.

#include "account/config/board_config_accessor.h"
#include "account/config/update_rich_config.h"
#include "updates/update_check_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

/// What a check found, by the keys the notifier reads.
struct UpdateCheckResult {
    QString currentVersion;
    QString latestVersion;
    bool hasUpdate = false;
    QString updateUrl;
    std::optional<QString> sha256;
    QString releaseNotes;
    bool forceUpdate = false;
};

/// What a check came to: what it found, or the known failure it ended with.
/// A build without an update section, or with none for this platform, is an
/// ordinary state, so it is an answer and not an exception.
struct UpdateCheckOutcome {
    std::optional<UpdateCheckResult> found;
    std::optional<UpdateCheckProblem> problem;
};

class UpdateService {
public:
    /// Where the service reads; empty members read the process's own (the
    /// remote configuration facade, the OSS mode, the package information).
    struct Sources {
        std::function<std::optional<account::UpdateRichConfig>()> updateConfig;
        /// May throw the facade's state error.
        std::function<account::ConfigAccessorState()> state;
        std::function<QMetaObject::Connection(QObject*, std::function<void(account::ConfigAccessorState)>)>
            onStateChange;
        std::function<int()> ossMode;
        std::function<QString()> currentVersion;
        std::chrono::milliseconds readyWait { 30000 };
    };

    UpdateService();
    explicit UpdateService(Sources sources);

    /// The known failures are a problem of the outcome; any other error
    /// passes through.
    QCoro::Task<UpdateCheckOutcome> checkForUpdatesWithFallback() const;
    QString getCurrentVersion() const;
    /// "<mode>|<version>|<force>|<min version>", empty without an entry
    /// with a version for this platform.
    QString autoCheckSignature() const;

    static bool isNewerVersion(const QString& current, const QString& latest);

private:
    /// False when the remote configuration did not load in time.
    QCoro::Task<bool> awaitConfigReady() const;
    std::optional<account::UpdateRichConfig> updateConfig() const;
    int ossMode() const;

    Sources m_sources;
};

} // namespace kestivo
