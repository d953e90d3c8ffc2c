#pragma once

// Collects the account layer's log lines for the life of the object.

#include "common/log/board_logger.h"

#include <QStringList>

#include <memory>

namespace kestivo::test {

class BoardLogCapture {
public:
    BoardLogCapture()
        : m_sink(std::make_shared<Sink>())
    {
        BoardLogger::setInstance(m_sink);
    }
    ~BoardLogCapture() { BoardLogger::setInstance(nullptr); }
    BoardLogCapture(const BoardLogCapture&) = delete;
    BoardLogCapture& operator=(const BoardLogCapture&) = delete;

    const QStringList& lines() const { return m_sink->lines; }
    bool anyContains(const QString& text) const
    {
        for (const auto& line : m_sink->lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    struct Sink : LoggerInterface {
        QStringList lines;
        void add(const QString& message, const std::optional<LogError>& error)
        {
            lines << (error ? message + QStringLiteral(" — ") + error->text : message);
        }
        void debug(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
        {
            add(m, e);
        }
        void info(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
        {
            add(m, e);
        }
        void warning(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
        {
            add(m, e);
        }
        void error(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
        {
            add(m, e);
        }
    };
    std::shared_ptr<Sink> m_sink;
};

} // namespace kestivo::test
