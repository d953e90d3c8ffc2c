// Start-up cost of the real program, measured from outside as /usr/bin/time
// would: wall time from spawn to the first drawn frame (the boot log's
// "main:first-frame-rasterized"), resident memory once the application view
// is up, and CPU used while idle. Runs the program on the offscreen platform
// in a private home.
//
//   startup_bench [idle-seconds]   (default 60)
//
// Goals: first frame under 400 ms, under 80 MB resident, idle under 0.5 % of
// one core. Exit code 1 when a goal is missed or the program does not start.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

/// Resident set in KiB from /proc/<pid>/status.
std::optional<long> residentKiB(qint64 pid)
{
    const auto status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status)
        return std::nullopt;
    for (const QByteArray& line : status->split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return std::nullopt;
}

/// User plus system CPU time in clock ticks from /proc/<pid>/stat.
std::optional<long long> cpuTicks(qint64 pid)
{
    const auto stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat)
        return std::nullopt;
    // Fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = stat->mid(stat->lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

bool waitForText(const QString& path, const QByteArray& text, QProcess& process, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (readFile(path).value_or(QByteArray()).contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(2);
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 60;
    QTemporaryDir root;
    for (const char* sub : { "home", "tmp", "run" })
        QDir(root.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", root.filePath("home/.config"));
    environment.insert("XDG_DATA_HOME", root.filePath("home/.local/share"));
    environment.insert("XDG_RUNTIME_DIR", root.filePath("run"));
    environment.insert("TMPDIR", root.filePath("tmp"));
    environment.insert("GSETTINGS_BACKEND", "keyfile");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer spawn;
    spawn.start();
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zuvi"), {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "startup_bench: the program did not start\n");
        return 1;
    }
    const QString log
        = QDir(root.filePath("tmp")).filePath(QStringLiteral("zuvi-boot-diagnostics-%1.log").arg(program.processId()));
    const bool drawn = waitForText(log, "main:first-frame-rasterized", program, 30000);
    const qint64 firstFrameMs = spawn.elapsed();
    const bool ready = drawn && waitForText(log, "boot:ready-switch-to-app", program, 30000);
    if (!drawn || !ready) {
        std::fprintf(stderr, "startup_bench: no first frame or no application view\n");
        program.kill();
        program.waitForFinished();
        return 1;
    }
    // The controller starts after the application view's first frame.
    QThread::sleep(2);
    const long rssKiB = residentKiB(program.processId()).value_or(-1);

    const auto before = cpuTicks(program.processId());
    QThread::sleep(static_cast<unsigned long>(idleSeconds));
    const auto after = cpuTicks(program.processId());
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    const double idlePercent
        = before && after ? 100.0 * double(*after - *before) / ticksPerSecond / double(idleSeconds) : -1.0;

    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(30000);

    const bool frameOk = firstFrameMs < 400;
    const bool memoryOk = rssKiB >= 0 && rssKiB < 80 * 1024;
    const bool idleOk = idlePercent >= 0 && idlePercent < 0.5;
    std::printf("cold start to first frame: %lld ms (goal < 400 ms) %s\n", static_cast<long long>(firstFrameMs),
                frameOk ? "ok" : "MISSED");
    std::printf("resident memory, application view up, no profile applied: %.1f MB (goal < 80 MB) %s\n",
                double(rssKiB) / 1024.0, memoryOk ? "ok" : "MISSED");
    std::printf("idle CPU over %d s, not connected: %.2f %% of one core (goal < 0.5 %%) %s\n", idleSeconds, idlePercent,
                idleOk ? "ok" : "MISSED");
    return frameOk && memoryOk && idleOk ? 0 : 1;
}
