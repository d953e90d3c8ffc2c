/*
 * Gives a module a small logger object whose only state is its tag. The log methods are const, so
 * a constant instance is enough to log with.
 */
#pragma once

// A per-module front of BoardLogger that prefixes "[<tag>] " to each message.

#include "common/log/log_error.h"

#include <QString>

#include <optional>

namespace kestivo {

class FileLogger {
public:
    explicit FileLogger(QString tag)
        : m_tag(std::move(tag))
    { }

    const QString& tag() const { return m_tag; }

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message, const std::optional<LogError>& error = std::nullopt) const;
    void error(const QString& message, const std::optional<LogError>& error = std::nullopt,
               const std::optional<QString>& stackTrace = std::nullopt) const;

private:
    // The tag "db" and the message "open" give "[db] open".
    QString prefixed(const QString& message) const { return u'[' + m_tag + QStringLiteral("] ") + message; }

    // Being const, it allows copying a logger but not assigning to one.
    const QString m_tag;
};

} // namespace kestivo
