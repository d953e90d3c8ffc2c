#pragma once

// The application logger of the core, shell and configuration pipeline: each
// call writes one "[APP    ]" line to the log file and, once the application
// is ready, an in-app entry.

#include <QString>

namespace kestivo {

class FileLogSink;

class CommonPrint {
public:
    /// sink: the file sink to write to; null means the process-wide one.
    explicit CommonPrint(FileLogSink* sink = nullptr)
        : m_sink(sink)
    { }

    /// Never throws.
    void log(const QString& message) const noexcept;

private:
    FileLogSink* m_sink;
};

/// The process-wide application logger.
const CommonPrint& commonPrint();

} // namespace kestivo
