#pragma once

// The helper's own log: the last 100 lines of the core's output and of the
// helper's messages, kept in memory only and returned by GET /logs.

#include <QString>
#include <QStringList>

#include <mutex>

namespace kestivo::helper {

class HelperLog {
public:
    static constexpr int kCapacity = 100;

    /// Appends one line (a line feed is stored after it); drops the oldest
    /// line when the log is full.
    void push(const QString& line);
    /// The lines, oldest first, joined by one further line feed.
    QString text() const;
    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace kestivo::helper
