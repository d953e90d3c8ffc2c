/*
 * Formats log calls into prefixed, scrubbed lines and hands them to a writer function. The public
 * logging methods differ in which arguments they pass on; print() filters and formats for them
 * all, and one call can lead to as many as three writer calls.
 */
#include "common/log/console_logger.h"

#include "common/log/log_sanitizer.h"
#include "common/log/log_time.h"

#include <cstdio>

namespace kestivo {

namespace {

QLatin1StringView consoleName(LoggerLevel level)
{
    switch (level) {
    case LoggerLevel::debug:
        return QLatin1StringView("DEBUG");
    case LoggerLevel::info:
        return QLatin1StringView("INFO");
    case LoggerLevel::warning:
        return QLatin1StringView("WARN");
    // Error leaves the switch so that the function returns a name on every path, also for a value
    // outside the enum.
    case LoggerLevel::error:
        break;
    }
    return QLatin1StringView("ERROR");
}

} // namespace

void writeToStdout(const QString& line)
{
    // Text and line break go out in one fwrite, and the flush makes the line appear at once even
    // when stdout is a pipe or a file and so fully buffered.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

ConsoleLogger::ConsoleLogger(LoggerLevel minLevel, ConsoleWriter writer)
    : m_minLevel(minLevel)
    , m_writer(std::move(writer))
{ }

void ConsoleLogger::debug(const QString& message, const std::optional<LogError>&, const std::optional<QString>&)
{
    print(LoggerLevel::debug, message, std::nullopt, std::nullopt);
}

void ConsoleLogger::info(const QString& message, const std::optional<LogError>&, const std::optional<QString>&)
{
    print(LoggerLevel::info, message, std::nullopt, std::nullopt);
}

void ConsoleLogger::warning(const QString& message, const std::optional<LogError>& error, const std::optional<QString>&)
{
    print(LoggerLevel::warning, message, error, std::nullopt);
}

void ConsoleLogger::error(const QString& message, const std::optional<LogError>& error,
                          const std::optional<QString>& stackTrace)
{
    print(LoggerLevel::error, message, error, stackTrace);
}

void ConsoleLogger::print(LoggerLevel level, const QString& message, const std::optional<LogError>& error,
                          const std::optional<QString>& stackTrace)
{
    // Calling an empty writer would throw std::bad_function_call, so a logger without one prints
    // nothing.
    if (!shows(level) || !m_writer)
        return;
    try {
        // Built once, so the message, error and stack trace of one call carry the same time and
        // level.
        const QString prefix = QStringLiteral("[Kestivo][") + consoleTimestamp() + QStringLiteral("][")
            + consoleName(level) + QStringLiteral("] ");
        // The prefix stays out of the sanitiser: "[HH:MM:SS]" looks like an address.
        m_writer(prefix + scrubForLog(message));
        if (error)
            m_writer(prefix + QStringLiteral("Error: ") + scrubForLog(error->text));
        if (stackTrace)
            m_writer(prefix + QStringLiteral("StackTrace:\n") + scrubForLog(*stackTrace));
    } catch (...) {
        // A failing console has nowhere to tell of it, and logging never throws to its caller.
    }
}

} // namespace kestivo
