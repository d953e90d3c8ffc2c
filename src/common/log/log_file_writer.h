#pragma once

// The log sink's disk side: one worker thread that runs the sink's jobs in the
// order they were posted, so the UI thread never waits for the disk.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>

namespace kestivo {

class LogFileWriter {
public:
    LogFileWriter();
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    /// Queues a job for the worker thread.
    void post(std::function<void()> job);
    /// Runs a job on the worker thread after every job posted before it and
    /// waits for it. Runs it on the calling thread when the worker has stopped.
    void runBlocking(const std::function<void()>& job);
    /// Runs what is queued and stops the thread; later jobs run on the caller.
    void stop();

    // Operations the jobs perform (on the worker thread).

    /// Creates the directory (owner-only); the failure's text, or empty.
    static QString prepareDirectory(const QString& dir);
    /// Appends the bytes to path (created owner-only), then rotates
    /// "<name>.log" -> "<name>.1.log" -> "<name>.2.log" once the file has
    /// reached rotateBytes. Failures are swallowed: the batch is then lost.
    static void append(const QString& dir, const QString& name, const QByteArray& bytes, qint64 rotateBytes);

private:
    QThread m_thread;
    QObject* m_context = nullptr;
};

} // namespace kestivo
