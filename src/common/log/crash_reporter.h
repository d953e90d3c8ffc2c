#pragma once

// Sends crash reports (uncaught errors) and issue reports (named functional
// problems) to the crash-reporting service named by the build value
// "CRASH_REPORT_DSN" (empty: reporting is off). Both carry the scrubbed end of
// the log file. Limits: 10 errors queued before init, sampling of noisy issue
// types, one issue per type and detail every 5 minutes, 40 events a local
// day, cancelled requests dropped. Every message, exception text, detail and
// tag passes the sanitiser here, whatever the caller passed.

#include "common/log/crash_event.h"
#include "common/log/reported_error.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <optional>

namespace kestivo {

class FileLogSink;

/// Where the installation id (the events' user id) is kept.
struct InstallationIdStore {
    /// The stored id (possibly empty); none when the store is unavailable.
    std::function<std::optional<QString>()> read;
    /// False when it could not be stored.
    std::function<bool(const QString&)> write;

    /// An owner-only settings file in the application's configuration folder.
    static InstallationIdStore settingsFile();
};

struct CrashReporterOptions {
    /// The DSN; none: the build value "CRASH_REPORT_DSN".
    std::optional<QString> dsn;
    /// The local time now.
    std::function<QDateTime()> now;
    /// Uniform in [0, 1), for sampling.
    std::function<double()> random;
    /// Null: the process-wide sink.
    FileLogSink* sink = nullptr;
    std::optional<InstallationIdStore> installationIds;
    /// True while a network transition is open or ended less than 10 s ago.
    std::function<bool()> recentlyTransitioned;
};

/// An error the UI framework caught while laying out, painting or handling
/// an event.
struct FrameworkErrorDetails {
    ReportedError exception;
    std::optional<QString> stackTrace;
    bool silent = false;
};

class CrashReporter : public QObject {
public:
    static constexpr int kMaxPending = 10;
    static constexpr int kDailyBudget = 40;
    static constexpr qint64 kRepeatBlockSeconds = 300;
    static constexpr qsizetype kLogTailChars = 65536;
    static constexpr qsizetype kMaxTagLength = 64;

    static CrashReporter& instance();

    explicit CrashReporter(CrashReporterOptions options = {}, QObject* parent = nullptr);

    /// Starts reporting, then sends the errors that arrived before. Once.
    QCoro::Task<> init();

    void report(const ReportedError& error, const std::optional<QString>& stackTrace = std::nullopt) noexcept;
    void report(std::exception_ptr error, const std::optional<QString>& stackTrace = std::nullopt) noexcept;
    void reportFrameworkError(const FrameworkErrorDetails& details) noexcept;
    void reportIssue(const QString& type, const std::optional<QString>& detail = std::nullopt,
                     const std::optional<QString>& groupBy = std::nullopt, const CrashTags& tags = {}) noexcept;

    /// A request the application cancelled itself.
    static bool isNoiseEvent(const CrashEvent& event);
    /// The HTTP client's "unsolicited response without request" protocol error.
    static bool isConnectionTeardownArtifact(const ReportedError& error);
    /// Digit runs -> "#", trimmed, at most 80 characters; "" for none.
    static QString issueFingerprintDetail(const std::optional<QString>& text);
    /// The telemetry sanitiser plus IPv4, URL secrets and long tokens.
    static QString scrub(const std::optional<QString>& text);

    bool isReady() const { return m_ready; }
    bool isInitFinished() const { return m_initFinished; }
    const CrashScope& scope() const { return m_scope; }

private:
    QCoro::Task<> reportWithLog(ReportedError error, std::optional<QString> stackTrace);
    QCoro::Task<> reportIssueWithLog(QString type, std::optional<QString> detail, CrashTags tags,
                                     std::optional<QString> groupBy);
    QCoro::Task<std::optional<QByteArray>> recentLogBytes();
    std::optional<QString> installationId();
    /// False: the event is dropped.
    bool beforeSend(CrashEvent& event);
    bool takeDailyBudget(const QDateTime& now);
    void capture(CrashEvent event);
    FileLogSink& sink();

    CrashReporterOptions m_options;
    std::optional<CrashDsn> m_dsn;
    CrashScope m_scope;
    QNetworkAccessManager* m_network = nullptr;

    bool m_ready = false;
    bool m_initStarted = false;
    bool m_initFinished = false;
    QList<std::pair<ReportedError, std::optional<QString>>> m_pending;
    QHash<QString, QDateTime> m_lastIssueAt;
    std::optional<QDate> m_budgetDay;
    int m_budgetCount = 0;
};

} // namespace kestivo
