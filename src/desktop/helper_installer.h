#pragma once

// Installing and removing the helper service. Everything that needs root is
// one pkexec call of the helper executable's installer mode with a fixed
// argument list; the application itself keeps the user's rights and only
// polls the service manager and the helper afterwards.

#include "enum/enums.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kestivo {

class HelperClient;

class HelperInstaller {
public:
    /// The Part's time bounds; tests shorten the pauses, never the counts.
    struct Timing {
        std::chrono::milliseconds elevatedCommandLimit { 60000 };
        int serviceAttempts = 24;
        std::chrono::milliseconds servicePause { 500 };
        std::chrono::milliseconds helperPause { 500 };
        int uninstallAttempts = 25;
        std::chrono::milliseconds uninstallPause { 400 };
    };

    struct ProcessResult {
        bool started = false;
        bool finished = false;
        int exitCode = -1;
        QByteArray standardOutput;
    };

    /// The service manager's view of the unit (systemctl show).
    struct ServiceState {
        QString activeState;
        int exitStatus = 0;
    };

    explicit HelperInstaller(HelperClient& client);

    /// The whole installation: none when the helper already answers,
    /// success when it answers afterwards, cancelled when the user declined
    /// the administrator prompt, error otherwise.
    QCoro::Task<AuthorizeCode> authorizeCore();
    /// true when a helper answers the helper check afterwards.
    QCoro::Task<bool> registerService(QString installKeyFile);
    /// true when the helper stopped answering after removal.
    QCoro::Task<bool> uninstallHelper();
    QCoro::Task<WindowsHelperServiceStatus> checkService();
    /// checkService() is running.
    QCoro::Task<bool> checkIsAdmin();

    QCoro::Task<bool> waitForServiceRunning();
    /// ms / 500 helper checks, one after every pause.
    QCoro::Task<bool> waitForHelper(int ms);

    /// 32 secure random bytes as 64 lower-case hex characters.
    static QString generateHelperAuth();
    static ServiceState parseServiceState(const QString& text);

    QString installKeyFilePath() const;
    void setHelperExecutable(const QString& path) { m_helperExecutable = path; }
    QString helperExecutable() const;
    void setTiming(Timing timing) { m_timing = timing; }

    /// How an elevated run of the helper's installer ended.
    enum class Elevation { NotStarted, Refused, StillRunning, Done, Failed };
    struct ElevationResult {
        Elevation outcome = Elevation::NotStarted;
        int exitCode = -1; ///< the installer's own code when it failed
    };
    /// What the installer's exit code means, for the log.
    static QString installerFailureText(int exitCode);

private:
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds limit);
    QCoro::Task<ElevationResult> elevate(QStringList arguments);

    HelperClient& m_client;
    /// The last elevated request of registerService was declined.
    bool m_declined = false;
    QString m_helperExecutable;
    Timing m_timing;
};

} // namespace kestivo
