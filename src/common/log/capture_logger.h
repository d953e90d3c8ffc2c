#pragma once

// The account layer's logger once the root view runs: prints through its
// console logger, writes info and above (and debug while capture is on) to
// the log file, and, while capture is on, adds in-app entries for what the
// console shows.

#include "common/log/console_logger.h"

#include <atomic>
#include <memory>

namespace kestivo {

class FileLogSink;

class CaptureLogger : public LoggerInterface {
public:
    /// sink: the file sink to write to; null means the process-wide one.
    CaptureLogger(std::unique_ptr<ConsoleLogger> console, bool capture, FileLogSink* sink = nullptr);

    ConsoleLogger& console() { return *m_console; }
    bool capture() const { return m_capture; }
    void setCapture(bool capture) { m_capture = capture; }
    LoggerLevel minLevel() const { return m_console->minLevel(); }
    void setMinLevel(LoggerLevel level) { m_console->setMinLevel(level); }

    void debug(const QString& message, const std::optional<LogError>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) override;
    void info(const QString& message, const std::optional<LogError>& error = std::nullopt,
              const std::optional<QString>& stackTrace = std::nullopt) override;
    void warning(const QString& message, const std::optional<LogError>& error = std::nullopt,
                 const std::optional<QString>& stackTrace = std::nullopt) override;
    void error(const QString& message, const std::optional<LogError>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) override;

private:
    void record(LoggerLevel level, QString message, const std::optional<LogError>& error);

    std::unique_ptr<ConsoleLogger> m_console;
    std::atomic<bool> m_capture;
    FileLogSink* m_sink;
};

} // namespace kestivo
