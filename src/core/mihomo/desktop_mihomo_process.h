#pragma once

// The proxy core as the user's own child process for one launch: a test run
// of the configuration, the spawn with an emptied override environment, the
// watch of its output, the readiness poll of its controller, the exit watch
// and the stop. Never throws: a failed start answers false with lastError.

#include "common/line_splitter.h"
#include "core/mihomo/core_launcher.h"
#include "core/mihomo/mihomo_controller.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

/// A snapshot taken when a launch fails or the core exits.
struct CoreStartDiagnostics {
    std::optional<int> exitCode;
    bool alive = false;
    qint64 msElapsed = 0;
    std::optional<qint64> msToFirstOutput;
    qint64 stdoutBytes = 0;
    qint64 stderrBytes = 0;
    int stdoutLines = 0;
    int probeAttempts = 0;
    std::optional<QString> lastProbeError;

    CoreDiagnosticTags toTags() const;
};

/// Where finished core output lines go (stream "stdout" or "stderr"); unset
/// until the core handler's first setup installs writeCoreOutputToLog.
using CoreOutputSink = std::function<void(const QString& stream, const QString& line)>;
CoreOutputSink& coreOutputSink();
/// local time + " [CORE-ERR] " (stderr) or " [CORE-OUT] " + line, straight to
/// the log file.
void writeCoreOutputToLog(const QString& stream, const QString& line);

/// The core's override variables, each set to the empty text.
QList<std::pair<QString, QString>> coreLaunchEnvironment();
/// The trimmed line when it reports that the controller or the mixed port
/// could not listen. A failing local-socket listener ("pipe" or "unix") alone
/// is none: the loopback TCP controller still serves.
std::optional<QString> controllerListenError(const QString& line);
/// The last line of the text reporting a failed bind of the mixed port.
std::optional<QString> mixedPortBindErrorIn(const QString& text);

struct CoreValidation {
    bool ok = true;
    QString error;
    /// False when the run gave no verdict: it could not be started, hung
    /// past the time-out or died by a signal.
    bool judged = true;
};

class DesktopMihomoProcess : public QObject, public std::enable_shared_from_this<DesktopMihomoProcess> {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds validateTimeout { 15000 };
        std::chrono::milliseconds readyDeadline { 20000 };
    };

    explicit DesktopMihomoProcess(Timing timing);
    DesktopMihomoProcess()
        : DesktopMihomoProcess(Timing {})
    { }
    ~DesktopMihomoProcess() override;

    QCoro::Task<bool> start(QString corePath, QString configPath, std::shared_ptr<MihomoController> controller,
                            QString homeDir);
    QCoro::Task<> stop();

    MihomoState state() const { return m_state; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<CoreStartDiagnostics>& diagnostics() const { return m_diagnostics; }
    /// The running child's id, 0 without one.
    qint64 processId() const;

    /// The test run "-t": ok, or the core's reason. A run that hangs past
    /// the time-out is killed and counts as ok. While it runs, *running (when
    /// given) points at its process, so that a stop can end it.
    static QCoro::Task<CoreValidation> validateConfig(QString corePath, QString configPath, QString homeDir,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                                      QPointer<QProcess>* running = nullptr);
    /// The first line the core prints for "-v" (at most 200 characters),
    /// or nothing when that run fails, prints nothing or hangs past the
    /// time-out (it is then killed). *running as for validateConfig.
    static QCoro::Task<std::optional<QString>> versionLine(QString corePath, std::chrono::milliseconds timeout,
                                                           QPointer<QProcess>* running = nullptr);

Q_SIGNALS:
    void stateChanged(kestivo::MihomoState state);

private:
    struct OutputTail {
        QStringList lines;
        qint64 bytes = 0;
        int lineCount = 0;
        std::optional<qint64> firstOutputMs;
        std::optional<QString> listenError;
        LineSplitter splitter;
        bool done = false;
    };

    void setState(MihomoState state);
    void feed(QProcess* process, OutputTail& tail, const QByteArray& chunk, const QString& stream);
    void takeLine(OutputTail& tail, const QString& line, const QString& stream);
    void flushPartial(OutputTail& tail, const QString& stream);
    void forward(const QString& stream, const QString& line);
    void onExit(QProcess* process, int exitCode);
    void snapshot();
    void fail(QString error, bool kill);
    QString reason() const;

    Timing m_timing;
    QPointer<QProcess> m_process;
    QPointer<QProcess> m_testRun;
    MihomoState m_state = MihomoState::idle;
    std::optional<QString> m_lastError;
    std::optional<CoreStartDiagnostics> m_diagnostics;

    // The current launch.
    std::shared_ptr<MihomoController> m_controller;
    QElapsedTimer m_sinceSpawn;
    OutputTail m_stdout;
    OutputTail m_stderr;
    bool m_exited = false;
    std::optional<int> m_exitCode;
    int m_forwarded = 0;
    int m_probes = 0;
};

/// The user-mode launcher: one DesktopMihomoProcess per launch.
class DesktopCoreLauncher final : public CoreLauncher, public std::enable_shared_from_this<DesktopCoreLauncher> {
    Q_OBJECT
public:
    DesktopCoreLauncher(QString corePath, QString homeDir, std::shared_ptr<MihomoController> controller,
                        std::shared_ptr<DesktopMihomoProcess> process);

    MihomoState state() const override { return m_process->state(); }
    std::optional<QString> lastError() const override { return m_process->lastError(); }
    CoreDiagnosticTags diagnosticTags() const override;
    QCoro::Task<bool> start(QString configPath) override;
    QCoro::Task<> stop() override;
    QString kindName() const override { return QStringLiteral("DesktopCoreLauncher"); }

    const DesktopMihomoProcess& process() const { return *m_process; }

private:
    QString m_corePath;
    QString m_homeDir;
    std::shared_ptr<MihomoController> m_controller;
    std::shared_ptr<DesktopMihomoProcess> m_process;
};

} // namespace kestivo
