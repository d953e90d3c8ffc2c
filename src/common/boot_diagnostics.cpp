/*
 * Writes timed start-up lines to a per-process file and to stderr, and leaves a marker when an
 * error comes during boot. step() takes a line through ensureInit, which opens the file once, then
 * formatLine and writeRaw; error() builds on step(). They share one BootLogState, whose phase flag
 * decides how an error is labelled and whether the marker is written. Call lastSessionDidCrash()
 * before this process can log a boot error, or it reports this process's own marker.
 */
#include "common/boot_diagnostics.h"

#include "common/log/log_sanitizer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

struct BootLogState {
    bool initDone = false;
    bool bootPhaseEnded = false;
    std::unique_ptr<QFile> file;
    QElapsedTimer stopwatch;
    std::optional<qint64> fixedElapsed;
};

BootLogState& state()
{
    static BootLogState s;
    return s;
}

const QString& prefix()
{
    static const QString p = BootDiagnostics::sanitizePrefix(QStringLiteral("zuvi"));
    return p;
}

qint64 elapsedMs()
{
    auto& s = state();
    if (s.fixedElapsed)
        return *s.fixedElapsed;
    // The stopwatch starts with the first line asked for, which therefore reads 0 ms or close to
    // it.
    if (!s.stopwatch.isValid())
        s.stopwatch.start();
    return s.stopwatch.elapsed();
}

QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString isoNow()
{
    // A local time prints without its offset in ISO form; fixing the offset adds it, as in
    // "+02:00".
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODateWithMs);
}

void writeRaw(const QString& text)
{
    auto& s = state();
    if (!s.file)
        return;
    s.file->write(text.toUtf8());
    // Flushed after each write, so the last line before a hang or crash is already with the
    // system.
    s.file->flush();
}

void pruneOldBootLogs(const QString& directory)
{
    const QDir dir(directory);
    if (!dir.exists())
        return;
    // The whole name must match, with digits for the pid, so the crash marker and files under
    // other names are left alone.
    static const QRegularExpression pattern(
        QStringLiteral("^%1-boot-diagnostics-[0-9]+\\.log$").arg(QRegularExpression::escape(prefix())));
    QFileInfoList logs;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (pattern.match(info.fileName()).hasMatch())
            logs.append(info);
    }
    if (logs.size() <= BootDiagnostics::kKeptLogs)
        return;
    std::sort(logs.begin(), logs.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    const QString own = QFileInfo(BootDiagnostics::logFilePath()).fileName();
    // Counts only the other processes' logs. With kKeptLogs at 3 and five logs, the own one
    // included, the own file and the two newest others stay and two are removed.
    int kept = 0;
    for (const QFileInfo& info : logs) {
        // The running process's own file is always among those kept.
        if (info.fileName() == own || kept < BootDiagnostics::kKeptLogs - 1) {
            if (info.fileName() != own)
                ++kept;
            continue;
        }
        QFile::remove(info.absoluteFilePath());
    }
}

/// Opens a file of this program's own in a folder that may be shared, with
/// predictable names: a link planted at the name is not followed, and only
/// the file itself is made owner-only.
std::unique_ptr<QFile> openOwnFile(const QString& path, int flags, QIODevice::OpenMode mode)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // Checked on the open descriptor rather than the path, so the file judged is the file written.
    // Another user's file or a non-regular one is refused.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return nullptr;
    }
    ::fchmod(fd, 0600);
    auto file = std::make_unique<QFile>();
    // Once this succeeds the QFile closes the descriptor; when it fails, that is still to be done
    // here.
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

void ensureInit()
{
    auto& s = state();
    if (s.initDone)
        return;
    // Set before the attempt, so a failed open is not retried on each step; the lines then go to
    // stderr alone.
    s.initDone = true;
    try {
        // Appending keeps an earlier log that had the same pid; the boot line marks where this
        // process begins.
        auto file = openOwnFile(BootDiagnostics::logFilePath(), O_APPEND, QIODevice::WriteOnly | QIODevice::Append);
        if (!file)
            return;
        s.file = std::move(file);
        writeRaw(QStringLiteral("\n===== boot %1 (pid=%2) os=%3 exe=%4 =====\n")
                     .arg(isoNow())
                     .arg(::getpid())
                     .arg(QSysInfo::prettyProductName(), executablePath()));
        pruneOldBootLogs(BootDiagnostics::logDirectory());
    } catch (...) {
        s.file.reset();
    }
}

} // namespace

QString BootDiagnostics::sanitizePrefix(const QString& word)
{
    QString out;
    out.reserve(word.size());
    for (const QChar c : word) {
        const bool keep = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
        // One character out for each one in, so "my app" gives "my_app" and only an empty word
        // gives "app".
        out.append(keep ? c : QChar(u'_'));
    }
    return out.isEmpty() ? QStringLiteral("app") : out;
}

QString BootDiagnostics::formatLine(qint64 elapsedMs, const QString& name, const std::optional<QString>& detail)
{
    // The number is padded to six places to keep the names aligned: 42 gives "[    42ms] name".
    // The detail is scrubbed but the name is not, so private text belongs in the detail.
    QString line = QStringLiteral("[%1ms] %2").arg(elapsedMs, 6).arg(name);
    if (detail)
        line += QStringLiteral(" :: ") + scrubForLog(*detail);
    return line;
}

std::optional<QString> BootDiagnostics::bootTempDir()
{
    for (const char* name : { "TMPDIR", "TEMP", "TMP" }) {
        const QString value = qEnvironmentVariable(name);
        // An empty variable counts as unset. Whether the folder exists is not checked here.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QString BootDiagnostics::logDirectory()
{
    if (const auto dir = bootTempDir())
        return *dir;
    // Never beside the executable: an installed program's folder is not the
    // user's to write, and a shared one would show others the start.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

QString BootDiagnostics::logFileFor(qint64 pid)
{
    return QDir(logDirectory()).filePath(QStringLiteral("%1-boot-diagnostics-%2.log").arg(prefix()).arg(pid));
}

QString BootDiagnostics::logFilePath()
{
    return logFileFor(::getpid());
}

QString BootDiagnostics::crashMarkerPath()
{
    return QDir(logDirectory()).filePath(prefix() + QStringLiteral("-zuvi-boot-crashed.marker"));
}

void BootDiagnostics::step(const QString& name, const std::optional<QString>& detail)
{
    try {
        ensureInit();
        const QString line = formatLine(elapsedMs(), name, detail);
        writeRaw(line + u'\n');
        std::fprintf(stderr, "[boot] %s\n", line.toUtf8().constData());
    } catch (...) {
        // The boot log is the log of last resort: its own failure has nowhere to be told.
    }
}

void BootDiagnostics::error(const QString& tag, const QString& error, const std::optional<QString>& stack)
{
    try {
        // Read once up front so that the label and the marker decision agree.
        const bool ended = state().bootPhaseEnded;
        step((ended ? QStringLiteral("RUNTIME-ERROR/") : QStringLiteral("ERROR/")) + tag, error);
        // The stack goes to the file only, not to stderr.
        if (stack && state().file)
            writeRaw(scrubForLog(*stack) + u'\n');
        if (!ended) {
            // Truncated each time: several boot errors leave one marker with the time of the last.
            if (const auto marker = openOwnFile(crashMarkerPath(), O_TRUNC, QIODevice::WriteOnly)) {
                marker->write(isoNow().toUtf8());
                marker->flush();
            }
        }
    } catch (...) {
        // The boot log is the log of last resort: its own failure has nowhere to be told.
    }
}

void BootDiagnostics::markBootPhaseEnded()
{
    state().bootPhaseEnded = true;
    step(QStringLiteral("main:boot-phase-ended"), QStringLiteral("subsequent ERROR/* → RUNTIME-ERROR/*"));
}

bool BootDiagnostics::bootPhaseEnded()
{
    return state().bootPhaseEnded;
}

bool BootDiagnostics::lastSessionDidCrash()
{
    try {
        const QString path = crashMarkerPath();
        if (!QFileInfo::exists(path))
            return false;
        // Removing it keeps the next start from reporting the same crash again.
        QFile::remove(path);
        return true;
    } catch (...) {
        return false;
    }
}

void BootDiagnostics::resetForTests(std::optional<qint64> fixedElapsedMs)
{
    auto& s = state();
    // Closes the log; the next step opens it again by appending and writes a new boot header.
    s.file.reset();
    s.initDone = false;
    s.bootPhaseEnded = false;
    s.stopwatch.invalidate();
    s.fixedElapsed = fixedElapsedMs;
}

} // namespace kestivo
