/*
 * Gathers the parts of the diagnostics archive one after another into one
 * DiagnosticsArchive::Contents, then builds and saves it. exportLogs is the path through the
 * class: the self-test, the log sink, the in-memory log, the core's answer and the boot files are
 * read in that order, and the filled contents go to a worker thread. Limits bounds the waits for
 * the self-test, the sink's start and the core. The helpers turn a failure or a timeout into a
 * text or an empty value instead of throwing.
 */
#include "app/diagnostics/log_exporter.h"

#include "app/controller/app_controller.h"
#include "app/diagnostics/diagnostics_archive.h"
#include "common/async/off_thread.h"
#include "common/async/time_box.h"
#include "common/date_time.h"
#include "common/humanize_error.h"
#include "common/log/file_log_sink.h"
#include "common/picker.h"
#include "common/utils.h"
#include "core/facade/mihomo_core.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace kestivo {

LogExporter::LogExporter(AppController& controller)
    : LogExporter(controller, Limits {})
{ }

LogExporter::LogExporter(AppController& controller, Limits limits)
    : m_controller(controller)
    , m_limits(limits)
{ }

// A failure or a timeout becomes the text of this entry, so the archive still tells why there is
// no self-test result.
QCoro::Task<QString> LogExporter::connectivity()
{
    try {
        auto running = m_controller.runConnectivitySelfTest();
        co_return co_await withTimeout(std::move(running), m_limits.selfTest);
    } catch (...) {
        co_return QStringLiteral("连接自检失败: ") + errorText(std::current_exception());
    }
}

// Unlike connectivity, a failure leaves no text behind: the contents then hold no core diagnostics
// at all.
QCoro::Task<std::optional<QString>> LogExporter::coreDiag()
{
    try {
        auto asking = m_controller.core().coreDiagRaw();
        co_return co_await withTimeout(std::move(asking), m_limits.coreDiag);
    } catch (...) {
        co_return std::nullopt;
    }
}

QString LogExporter::version() const
{
    try {
        return m_controller.global().packageInfo().version;
    } catch (...) {
        return QString(); // not loaded: the README says "unknown"
    }
}

QCoro::Task<std::optional<QString>> LogExporter::readBootDiagnostics(QString directory)
{
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        co_return std::nullopt;
    // Shared with the job, so the worker has a valid place to write to whatever happens to this
    // coroutine. It is read only after the await, when the job has ended.
    auto result = std::make_shared<std::optional<QString>>();
    auto job = [directory, result] {
        // A file counts when its name starts with either prefix and ends in .log:
        // zuvi-boot-diagnostics-1.log is taken, zuvi-boot-diagnostics-1.txt is not.
        const QStringList prefixes {
            FileLogSink::sanitizeName(FileLogSink::flag()) + QStringLiteral("-boot-diagnostics-"),
            QStringLiteral("zuvi-boot-diagnostics-"),
        };
        QStringList parts;
        // Links are not followed: only the runner's own files are read.
        const auto entries
            = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (!name.endsWith(QStringLiteral(".log")))
                continue;
            if (!std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return name.startsWith(p); }))
                continue;
            // An unreadable file is skipped together with its heading; the others still go in.
            const std::optional<QString> text = DiagnosticsArchive::readText(entry.filePath());
            if (text)
                parts.append(QStringLiteral("--- ") + name + QStringLiteral(" ---\n") + *text);
        }
        if (!parts.isEmpty())
            *result = parts.join(QStringLiteral("\n\n"));
    };
    try {
        co_await runOffThread(job);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return *result;
}

QCoro::Task<bool> LogExporter::exportLogs()
{
    DiagnosticsArchive::Contents contents;
    // Runs before the sink is drained and its files are listed, so what the self-test logs can
    // still be part of the export.
    contents.connectivity = co_await connectivity();

    FileLogSink& sink = m_controller.desktop().logSink ? *m_controller.desktop().logSink : FileLogSink::instance();
    try {
        auto initialising = sink.init();
        co_await withTimeout(std::move(initialising), m_limits.sinkInit);
    } catch (...) {
        // The status report below says what went wrong.
    }
    co_await sink.drainNow();
    contents.logFiles = co_await sink.listLogFiles();
    contents.logStatus = co_await sink.statusReport();

    QStringList session;
    for (const Log& entry : m_controller.holders().get(logsProvider).state()->list())
        session.append(entry.toString());
    contents.currentSession = session.join(QLatin1Char('\n'));

    contents.coreDiag = co_await coreDiag();
    contents.bootLog = co_await readBootDiagnostics(m_controller.desktop().bootTempDir);
    contents.readme = DiagnosticsArchive::readme(
        version(), DateTime::fromQDateTime(QDateTime::currentDateTimeUtc()).toIso8601String());

    // The job holds its own copy of contents and shares only this buffer, which the coroutine
    // touches again after the await.
    auto bytes = std::make_shared<QByteArray>();
    auto build = [contents, bytes] { *bytes = DiagnosticsArchive::build(contents); };
    co_await runOffThread(build);

    const QString fileName = utils().logFile();
    std::optional<QString> saved;
    // A save function set on the desktop takes the place of the picker; with either one, no value
    // means that nothing was saved.
    if (m_controller.desktop().saveFile)
        saved = co_await m_controller.desktop().saveFile(fileName, *bytes);
    else
        saved = co_await picker().saveFile(fileName, *bytes);
    co_return saved.has_value();
}

} // namespace kestivo
