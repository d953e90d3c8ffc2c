#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kestivo::zuvicore {

enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3, silent = 4 };

std::optional<LogLevel> logLevelFromName(const QString& name);
QString logLevelName(LogLevel level);

/// The core's log: lines in the core's own format on standard output, and
/// every entry to the log stream subscribers.
class CoreLog : public QObject {
    Q_OBJECT
public:
    static CoreLog& instance();

    void setLevel(LogLevel level) { level_ = level; }
    LogLevel level() const { return level_; }

    void write(LogLevel level, const QString& message);
    void debug(const QString& message) { write(LogLevel::debug, message); }
    void info(const QString& message) { write(LogLevel::info, message); }
    void warning(const QString& message) { write(LogLevel::warning, message); }
    void error(const QString& message) { write(LogLevel::error, message); }

    /// One log line in the core's format, for the given stream.
    static QByteArray formatLine(LogLevel level, const QString& message);
    /// Writes raw text lines to standard output or standard error.
    static void printRaw(const QString& line, bool toStderr);

signals:
    void logged(kestivo::zuvicore::LogLevel level, const QString& message);

private:
    LogLevel level_ = LogLevel::info;
};

} // namespace kestivo::zuvicore
