/*
 * Takes log lines from many threads and brings them into one file, in normal running without file
 * access on the caller's thread. A line is scrubbed and queued under a mutex where it was written;
 * the sink's own thread decides when to flush, by timer or by line count, and a worker does the
 * file work. Lines wait in the queue until init has chosen the file. Listing, reading and status
 * jobs use the same worker and so queue behind the batches already posted. At exit, shutdown
 * drains the queue before it stops the worker.
 */
#include "common/log/file_log_sink.h"

#include "common/async/completer.h"
#include "common/log/console_logger.h"
#include "common/log/device_info.h"
#include "common/log/log_cid.h"
#include "common/log/log_sanitizer.h"
#include "common/package_info.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestivo {

namespace {

void stopInstance()
{
    // The application object is going away: write what is queued and stop
    // the worker, so that nothing is lost at a normal exit.
    FileLogSink::instance().shutdown();
}

QString frame()
{
    return QString(11, QChar(0x2550));
}

} // namespace

FileLogSink& FileLogSink::instance()
{
    // The pointer is not deleted, so code that logs during static destruction still finds the
    // object. The first call should come after the application object exists: only then is the
    // sink moved to the application's thread and the exit routine registered.
    static FileLogSink* sink = [] {
        auto* created = new FileLogSink(); // lives to the end of the process
        if (auto* app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
            qAddPostRoutine(stopInstance);
        }
        return created;
    }();
    return *sink;
}

QString FileLogSink::flag()
{
    static const QString value = sanitizeName(QStringLiteral("zuvi"));
    return value;
}

QString FileLogSink::sanitizeName(const QString& text)
{
    // Works on UTF-16 units and keeps the length: "a/b.c" becomes "a_b_c". Dots and slashes go
    // too, so a suffix cannot lead to another directory.
    QString out = text;
    for (auto& c : out) {
        const auto u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
        if (!kept)
            c = u'_';
    }
    return out.isEmpty() ? QStringLiteral("app") : out;
}

QString FileLogSink::defaultLogsDir()
{
    const QString overridden = qEnvironmentVariable("KESTIVO_LOG_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(flag() + QStringLiteral("-logs"));
}

FileLogSink::FileLogSink(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_writer(std::make_unique<LogFileWriter>())
    , m_name(flag())
{
    // The defaults are filled in here, so that runInit can call both functions without testing for
    // empty ones.
    if (!m_options.osVersionLabel)
        m_options.osVersionLabel = [] { return kestivo::osVersionLabel(); };
    if (!m_options.deviceSummary)
        m_options.deviceSummary = kestivo::deviceSummary;
    m_flushTimer.setSingleShot(true);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

FileLogSink::~FileLogSink()
{
    // Jobs on the worker use this object, so they must be finished and the worker stopped before
    // the members are destroyed.
    drainBlocking();
    m_writer->stop();
}

QString FileLogSink::currentFile() const
{
    return m_fileSet ? QDir(m_logsDir).filePath(m_name + QStringLiteral(".log")) : QString();
}

qsizetype FileLogSink::bufferedLines() const
{
    QMutexLocker lock(&m_bufferMutex);
    return qsizetype(m_buffer.size());
}

void FileLogSink::write(const QString& line) noexcept
{
    try {
        // The id is read here, on the calling thread, because the flow belongs to the caller; the
        // flush runs later and outside it. In a flow with the id "ui-1ab", "saved" becomes "saved
        // [cid=ui-1ab]".
        const auto cid = currentLogCid();
        enqueue(cid ? line + QStringLiteral(" [cid=") + *cid + u']' : line);
    } catch (...) {
        // The log file failing has nowhere to be told, and a log line never breaks its caller.
    }
}

void FileLogSink::enqueue(const QString& line)
{
    // Scrubbing comes before the lock: other writers do not wait for it, and the queue holds
    // scrubbed text only.
    QString scrubbed = scrubForLog(line);
    {
        QMutexLocker lock(&m_bufferMutex);
        m_buffer.push_back(std::move(scrubbed));
        while (qsizetype(m_buffer.size()) > kMaxBufferedLines)
            m_buffer.pop_front();
    }
    if (!m_initialized)
        return;
    // A QTimer may only be started from its own thread, so a write on another thread passes the
    // request on through the event loop.
    if (QThread::currentThread() == thread())
        scheduleFlush();
    else
        QMetaObject::invokeMethod(
            this, [this] { scheduleFlush(); }, Qt::QueuedConnection);
}

void FileLogSink::scheduleFlush()
{
    if (m_stopped) {
        flush(); // the worker has stopped: writes on this thread
        return;
    }
    if (bufferedLines() >= kImmediateFlushLines) {
        m_flushTimer.stop();
        flush();
    } else if (!m_flushTimer.isActive()) {
        // A running timer is not started again. Otherwise a steady stream of lines, each less than
        // 100 ms after the last, would keep putting the write off.
        m_flushTimer.start(kFlushDelay);
    }
}

void FileLogSink::flush(std::function<void()> done)
{
    QStringList lines;
    // Without a chosen file the lines stay queued for a later flush, but done is still called, so
    // a drain before init does not hang.
    if (m_fileSet) {
        QMutexLocker lock(&m_bufferMutex);
        lines.reserve(qsizetype(m_buffer.size()));
        for (auto& line : m_buffer)
            lines.append(std::move(line));
        m_buffer.clear();
    }
    if (lines.isEmpty()) {
        if (done) {
            // Behind every batch already handed to the worker.
            m_writer->post([this, done] { QMetaObject::invokeMethod(this, done, Qt::QueuedConnection); });
        }
        return;
    }
    // The job gets its own copies of the directory, name and limit, so the worker does not read
    // members that this thread may change. The lock is already released, and writers can queue
    // lines during the disk write.
    m_writer->post(
        [this, dir = m_logsDir, name = m_name, rotateBytes = m_options.rotateBytes, lines = std::move(lines), done] {
            QByteArray bytes = lines.join(u'\n').toUtf8();
            bytes.append('\n');
            LogFileWriter::append(dir, name, bytes, rotateBytes);
            if (done)
                QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        });
}

QCoro::Task<> FileLogSink::drainNow()
{
    m_flushTimer.stop();
    auto drained = Completer<bool>::create();
    flush([drained] { drained->complete(true); });
    co_await drained->future();
}

void FileLogSink::drainBlocking()
{
    // Another thread must not touch the timer. If it fires after such a drain, flush finds an
    // empty queue and posts nothing.
    if (QThread::currentThread() == thread())
        m_flushTimer.stop();
    QStringList lines;
    if (m_fileSet) {
        QMutexLocker lock(&m_bufferMutex);
        for (auto& line : m_buffer)
            lines.append(std::move(line));
        m_buffer.clear();
    }
    // The job is run even with no lines, because it also waits for the batches posted earlier. It
    // uses locals by reference and so relies on runBlocking not returning before the job has
    // ended.
    m_writer->runBlocking([&] {
        if (lines.isEmpty())
            return;
        QByteArray bytes = lines.join(u'\n').toUtf8();
        bytes.append('\n');
        LogFileWriter::append(m_logsDir, m_name, bytes, m_options.rotateBytes);
    });
}

void FileLogSink::shutdown()
{
    drainBlocking();
    // From here on scheduleFlush passes over the timer, which needs an event loop that may no
    // longer run at exit.
    m_stopped = true;
    m_writer->stop();
}

// Runs the job on the worker and completes the result back on the sink's thread. A job should
// handle its own exceptions: one that escapes skips the complete() the caller is waiting for.
template <typename T> QCoro::Task<T> FileLogSink::onWriter(std::function<T()> job)
{
    auto done = Completer<T>::create();
    m_writer->post([this, job = std::move(job), done] {
        auto value = std::make_shared<T>(job());
        QMetaObject::invokeMethod(
            this, [done, value] { done->complete(*value); }, Qt::QueuedConnection);
    });
    co_return co_await done->future();
}

QCoro::Task<> FileLogSink::init(std::optional<QString> suffix)
{
    if (m_initialized)
        co_return;
    if (m_initializing) {
        // An own reference is kept, because a new attempt after a failed one replaces m_initDone
        // while this call may still be waiting.
        auto done = m_initDone;
        co_await done->future();
        co_return;
    }
    co_await runInit(std::move(suffix));
}

QCoro::Task<> FileLogSink::runInit(std::optional<QString> suffix)
{
    // Both are set before the first co_await, so that a second init() arriving during the wait
    // finds the running one instead of starting another.
    m_initializing = true;
    auto done = Completer<bool>::create();
    m_initDone = done;

    m_logsDir = m_options.logsDir.isEmpty() ? defaultLogsDir() : m_options.logsDir;
    const QString dir = m_logsDir;
    // Jobs are named: g++ 12 destroys lambda temporaries inside a co_await
    // expression twice.
    std::function<QString()> prepare = [dir] { return LogFileWriter::prepareDirectory(dir); };
    const QString failure = co_await onWriter<QString>(std::move(prepare));
    if (failure.isEmpty()) {
        // The suffix "panel 2" gives the name "zuvi-panel_2". The name is set before m_fileSet,
        // because that flag tells flush and currentFile that directory and name are valid.
        m_name = suffix && !suffix->isEmpty() ? flag() + u'-' + sanitizeName(*suffix) : flag();
        m_fileSet = true;

        const auto package = packageInfo();
        const QString version = package ? package->version + u'+' + package->buildNumber : QStringLiteral("unknown");
        struct Machine {
            QString os;
            QString device;
        };
        const auto osLabel = m_options.osVersionLabel;
        const auto summary = m_options.deviceSummary;
        std::function<Machine()> describe = [osLabel, summary] {
            Machine m;
            try {
                m.os = osLabel();
                m.device = summary();
            } catch (...) {
                // An unknown machine leaves the header's fields empty: the log being started can tell no one.
            }
            return m;
        };
        const Machine machine = co_await onWriter<Machine>(std::move(describe));

        // Nothing suspends between here and scheduleFlush. A flush requested by a write on another
        // thread is queued to the sink's thread and so finds the header already in front.
        m_initialized = true;
        QString header = frame() + QStringLiteral(" Kestivo ") + version + QStringLiteral(" | linux ") + machine.os
            + QStringLiteral(" | ");
        if (!machine.device.isEmpty())
            header += machine.device + QStringLiteral(" | ");
        header += QStringLiteral("flag=") + flag() + QStringLiteral(" | pid=")
            + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(" | @ ")
            + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + frame();
        {
            QMutexLocker lock(&m_bufferMutex);
            // The header does not pass through enqueue, so it is scrubbed here; push_front puts it
            // ahead of the lines that waited for init.
            m_buffer.push_front(scrubForLog(header));
        }
        m_initError.reset();
        scheduleFlush();
    } else {
        // m_initialized stays false, so the queued lines are kept and a later init() tries again.
        // The message goes to standard output because there is no log file to take it.
        m_initError = failure;
        writeToStdout(scrubForLog(QStringLiteral("[FileLogSink] init failed: ") + failure));
    }
    m_initializing = false;
    done->complete(true);
}

QCoro::Task<QStringList> FileLogSink::listLogFiles()
{
    if (m_logsDir.isEmpty())
        co_return QStringList();
    const QString dir = m_logsDir;
    std::function<QStringList()> list = [dir] {
        QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden);
        entries.removeIf([](const QFileInfo& info) { return !info.fileName().startsWith(flag()); });
        std::sort(entries.begin(), entries.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
        QStringList paths;
        for (const auto& info : entries)
            paths.append(info.absoluteFilePath());
        return paths;
    };
    co_return co_await onWriter<QStringList>(std::move(list));
}

// Lines still in the queue are not part of the result; await drainNow() first to include them.
QCoro::Task<std::optional<QString>> FileLogSink::readTail(qsizetype maxChars,
                                                          std::function<QString(const QString&)> transform)
{
    const QString path = currentFile();
    if (path.isEmpty())
        co_return std::nullopt;
    std::function<std::optional<QString>()> read = [path, maxChars, transform]() -> std::optional<QString> {
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            // A character takes at most 4 bytes in UTF-8.
            const qint64 window = qint64(maxChars) * 4;
            // For 65536 characters this reads the last 262144 bytes. The seek may land inside a
            // character, whose stray bytes decode to replacement characters at the front, the side
            // that right() cuts.
            if (file.size() > window)
                file.seek(file.size() - window);
            QString text = QString::fromUtf8(file.readAll());
            if (text.size() > maxChars)
                text = text.right(maxChars);
            return transform ? transform(text) : text;
        } catch (...) {
            return std::nullopt;
        }
    };
    co_return co_await onWriter<std::optional<QString>>(std::move(read));
}

QCoro::Task<QString> FileLogSink::statusReport()
{
    QString out;
    out += QStringLiteral("initialized: ") + (m_initialized ? QStringLiteral("true") : QStringLiteral("false")) + u'\n';
    out += QStringLiteral("logsDir:     ") + (m_logsDir.isEmpty() ? QStringLiteral("(null — init 未成功?)") : m_logsDir)
        + u'\n';
    out += QStringLiteral("flag:        ") + flag() + u'\n';
    out += QStringLiteral("bufferedLines(未刷盘): ") + QString::number(bufferedLines()) + u'\n';
    if (m_initError)
        out += QStringLiteral("initError:   ") + *m_initError + u'\n';
    const QStringList files = co_await listLogFiles();
    // File sizes come from the disk, so they are read on the worker too. A file that has gone
    // since the listing gets the line without a size.
    std::function<QStringList()> describeFiles = [files] {
        QStringList lines;
        for (const auto& path : files) {
            const QFileInfo info(path);
            lines.append(info.exists() ? QStringLiteral("  - ") + info.fileName() + QStringLiteral("  ")
                                 + QString::number(info.size()) + u'B'
                                       : QStringLiteral("  - ") + info.fileName() + QStringLiteral("  (读取大小失败)"));
        }
        return lines;
    };
    const QStringList sizes = co_await onWriter<QStringList>(std::move(describeFiles));
    out += QStringLiteral("diskLogFiles: ") + QString::number(files.size()) + u'\n';
    for (const auto& line : sizes)
        out += line + u'\n';
    if (files.isEmpty())
        out += QStringLiteral("⚠️ 盘上无日志文件。若 initialized=false 见 initError;若 initialized=true "
                              "仍空,可能是本次会话刚起未写、或写盘权限丢。")
            + u'\n';
    co_return out;
}

} // namespace kestivo
