/*
 * Runs posted jobs in order on one low-priority thread and supplies the disk work they do:
 * preparing the log directory and appending a batch, with rotation by size. Jobs reach the thread
 * as queued calls on a context object that lives there. Once the thread has stopped, jobs run
 * directly on the caller.
 */
#include "common/log/log_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestivo {

namespace {

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString filePath(const QString& dir, const QString& name, const QString& generation)
{
    return QDir(dir).filePath(name + generation + QStringLiteral(".log"));
}

void moveGeneration(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        return;
    // QFile::rename refuses a target that exists, so the old generation has to go first.
    if (QFile::exists(to))
        QFile::remove(to);
    QFile::rename(from, to);
}

void rotate(const QString& dir, const QString& name)
{
    // The older file moves first: ".1" must be vacant before the live file takes that name. The
    // former ".2" is deleted.
    moveGeneration(filePath(dir, name, QStringLiteral(".1")), filePath(dir, name, QStringLiteral(".2")));
    moveGeneration(filePath(dir, name, QString()), filePath(dir, name, QStringLiteral(".1")));
    QFile fresh(filePath(dir, name, QString()));
    fresh.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile);
}

} // namespace

LogFileWriter::LogFileWriter()
{
    m_thread.setObjectName(QStringLiteral("log-writer"));
    // Created without a parent, because an object that has one cannot be moved to another thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start(QThread::LowPriority);
}

LogFileWriter::~LogFileWriter()
{
    stop();
}

void LogFileWriter::post(std::function<void()> job)
{
    if (!m_thread.isRunning()) {
        job();
        return;
    }
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void LogFileWriter::runBlocking(const std::function<void()>& job)
{
    // A blocking call from the worker to itself would deadlock, so a job already on that thread
    // runs in place.
    if (!m_thread.isRunning() || QThread::currentThread() == &m_thread) {
        job();
        return;
    }
    QMetaObject::invokeMethod(m_context, job, Qt::BlockingQueuedConnection);
}

void LogFileWriter::stop()
{
    if (!m_thread.isRunning())
        return;
    // Queued jobs run before the quit request, which comes last in the queue.
    QMetaObject::invokeMethod(
        m_context, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    // The QThread member must not be destroyed while its thread still runs.
    m_thread.wait();
}

QString LogFileWriter::prepareDirectory(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the log directory %1").arg(dir);
    if (!QFile::setPermissions(dir, kOwnerOnlyDir))
        return QStringLiteral("cannot restrict the log directory %1").arg(dir);
    return {};
}

void LogFileWriter::append(const QString& dir, const QString& name, const QByteArray& bytes, qint64 rotateBytes)
{
    QFile file(filePath(dir, name, QString()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile))
        return;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mode passed to open applies only when the file is created; an older file with wider
    // rights is narrowed here.
    if (file.permissions() & others)
        file.setPermissions(kOwnerOnlyFile);
    file.write(bytes);
    const qint64 size = file.size();
    file.close();
    // Checked after the write, so a file may pass rotateBytes by part of one batch.
    if (size >= rotateBytes)
        rotate(dir, name);
}

} // namespace kestivo
