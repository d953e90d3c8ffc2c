#pragma once

// The one writer of the application log file. write() only scrubs the line
// and queues it (never more than 5000 lines); a worker thread appends batches
// to "<logsDir>/<name>.log" 100 ms after the first waiting line, or at once
// when 200 are waiting, and rotates the file at 5 MiB into ".1" and ".2".
// Lines written before init() wait in the queue behind the header.

#include "common/log/log_file_writer.h"

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

template <typename T> class Completer;

struct FileLogSinkOptions {
    /// The log directory; empty: FileLogSink::defaultLogsDir().
    QString logsDir;
    qint64 rotateBytes = 5 * 1024 * 1024;
    /// Both run on the writer thread (they read files); empty: the defaults.
    std::function<QString()> osVersionLabel;
    std::function<QString()> deviceSummary;
};

class FileLogSink : public QObject {
public:
    using Options = FileLogSinkOptions;

    static constexpr qsizetype kMaxBufferedLines = 5000;
    static constexpr qsizetype kImmediateFlushLines = 200;
    static constexpr std::chrono::milliseconds kFlushDelay { 100 };

    /// The process-wide sink, created on first use; drained and stopped when
    /// the application object goes away.
    static FileLogSink& instance();

    /// The product slug that names the directory and files: "zuvi".
    static QString flag();
    /// Every character outside A-Z a-z 0-9 _ - becomes "_"; empty -> "app".
    static QString sanitizeName(const QString& text);
    /// $KESTIVO_LOG_DIR, else the per-user application data directory +
    /// "/zuvi-logs".
    static QString defaultLogsDir();

    explicit FileLogSink(Options options = {}, QObject* parent = nullptr);
    ~FileLogSink() override;

    /// Prepares the directory and file and queues the header ahead of every
    /// waiting line. A call while one runs waits for it; after a successful
    /// one it does nothing.
    QCoro::Task<> init(std::optional<QString> suffix = std::nullopt);
    /// Appends " [cid=<id>]" inside a correlation flow, scrubs and queues the
    /// line. Safe from any thread; never throws; never touches the disk.
    void write(const QString& line) noexcept;
    /// Writes everything queued so far and waits for the disk.
    QCoro::Task<> drainNow();
    /// The same, blocking the calling thread (shutdown, tests).
    void drainBlocking();
    /// Drains and stops the worker; later lines are written on the caller's
    /// thread at once (the application is exiting).
    void shutdown();
    /// Full paths of the log files (names beginning with the flag), most
    /// recently modified first; empty when the directory is not known.
    QCoro::Task<QStringList> listLogFiles();
    /// A multi-line description of the sink for the diagnostic export.
    QCoro::Task<QString> statusReport();

    /// After every batch queued so far: the last maxChars characters of the
    /// current file, passed through transform on the writer thread; none when
    /// there is no file or it cannot be read.
    QCoro::Task<std::optional<QString>> readTail(qsizetype maxChars,
                                                 std::function<QString(const QString&)> transform = {});

    bool isInitialized() const { return m_initialized; }
    QString logsDir() const { return m_logsDir; }
    /// The current log file's path; empty until init() has chosen it.
    QString currentFile() const;
    QString name() const { return m_name; }
    qsizetype bufferedLines() const;
    std::optional<QString> initError() const { return m_initError; }

private:
    void enqueue(const QString& line);
    void scheduleFlush();
    void flush(std::function<void()> done = {});
    template <typename T> QCoro::Task<T> onWriter(std::function<T()> job);
    QCoro::Task<> runInit(std::optional<QString> suffix);

    Options m_options;
    std::unique_ptr<LogFileWriter> m_writer;

    mutable QMutex m_bufferMutex;
    std::deque<QString> m_buffer;

    QString m_name;
    QString m_logsDir;
    std::atomic<bool> m_fileSet { false };
    std::atomic<bool> m_stopped { false };
    QTimer m_flushTimer;
    std::atomic<bool> m_initialized { false };
    bool m_initializing = false;
    std::shared_ptr<Completer<bool>> m_initDone;
    std::optional<QString> m_initError;
};

} // namespace kestivo
