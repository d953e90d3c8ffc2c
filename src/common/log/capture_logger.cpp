#include "common/log/capture_logger.h"

#include "common/log/file_log_sink.h"
#include "common/log/in_app_log.h"
#include "common/log/log_line.h"
#include "common/log/log_sanitizer.h"

namespace kestivo {

CaptureLogger::CaptureLogger(std::unique_ptr<ConsoleLogger> console, bool capture, FileLogSink* sink)
    : m_console(console ? std::move(console) : std::make_unique<ConsoleLogger>())
    , m_capture(capture)
    , m_sink(sink)
{ }

void CaptureLogger::debug(const QString& message, const std::optional<LogError>&, const std::optional<QString>&)
{
    m_console->debug(message);
    record(LoggerLevel::debug, message, std::nullopt);
}

void CaptureLogger::info(const QString& message, const std::optional<LogError>&, const std::optional<QString>&)
{
    m_console->info(message);
    record(LoggerLevel::info, message, std::nullopt);
}

void CaptureLogger::warning(const QString& message, const std::optional<LogError>& error, const std::optional<QString>&)
{
    m_console->warning(message, error);
    record(LoggerLevel::warning, message, error);
}

void CaptureLogger::error(const QString& message, const std::optional<LogError>& error,
                          const std::optional<QString>& stackTrace)
{
    // The stack trace goes to the console only, never to the file.
    m_console->error(message, error, stackTrace);
    record(LoggerLevel::error, message, error);
}

void CaptureLogger::record(LoggerLevel level, QString message, const std::optional<LogError>& error)
{
    const bool capture = m_capture;
    try {
        if (level == LoggerLevel::warning || level == LoggerLevel::error)
            message = withLoggedError(message, error);
        if (level != LoggerLevel::debug || capture) {
            auto& sink = m_sink ? *m_sink : FileLogSink::instance();
            sink.write(logLine(levelTag(toAppLogLevel(level)), message));
        }
    } catch (...) {
        // The log file failing has nowhere to be told; the in-app entry below still happens.
    }
    try {
        if (m_console->shows(level) && capture)
            addInAppLog(toAppLogLevel(level), kLogSource + u' ' + scrubForLog(message));
    } catch (...) {
        // The in-app log failing has nowhere to be told; the file line is already written.
    }
}

} // namespace kestivo
