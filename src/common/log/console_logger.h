#pragma once

// Prints "[Kestivo][HH:MM:SS][LEVEL] message" lines at or above its minimum
// level. Every line passes the log sanitiser first: on a desktop session the
// standard output usually ends in the system journal.

#include "common/log/logger_interface.h"
#include "common/log/logger_level.h"

#include <atomic>
#include <functional>

namespace kestivo {

/// Receives one finished console line (without the line break).
using ConsoleWriter = std::function<void(const QString& line)>;

/// Writes the line and a line break to standard output.
void writeToStdout(const QString& line);

class ConsoleLogger : public LoggerInterface {
public:
    explicit ConsoleLogger(LoggerLevel minLevel = LoggerLevel::info, ConsoleWriter writer = writeToStdout);

    LoggerLevel minLevel() const { return m_minLevel; }
    void setMinLevel(LoggerLevel level) { m_minLevel = level; }
    /// Whether a call of this level is printed.
    bool shows(LoggerLevel level) const { return m_minLevel <= level; }

    void debug(const QString& message, const std::optional<LogError>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) override;
    void info(const QString& message, const std::optional<LogError>& error = std::nullopt,
              const std::optional<QString>& stackTrace = std::nullopt) override;
    void warning(const QString& message, const std::optional<LogError>& error = std::nullopt,
                 const std::optional<QString>& stackTrace = std::nullopt) override;
    void error(const QString& message, const std::optional<LogError>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) override;

private:
    void print(LoggerLevel level, const QString& message, const std::optional<LogError>& error,
               const std::optional<QString>& stackTrace);

    std::atomic<LoggerLevel> m_minLevel;
    ConsoleWriter m_writer;
};

} // namespace kestivo
