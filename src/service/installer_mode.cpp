/*
 * Installs, launches or removes the helper as root and returns an exit status: 0 for success, 1
 * when not root, 2 for bad arguments, 3 for files, 4 when the helper does not start.
 * runInstallerMode() checks user and prefix, builds a Layout of target paths and passes it to one
 * of the three modes. install() and launch() both read the request and put the key and programs in
 * place with installFiles(). After that, install() writes two systemd units and starts them, while
 * launch() starts the program itself and waits for its port. uninstall() undoes either.
 */
#include "service/installer_mode.h"

#include "helper_protocol/helper_protocol.h"
#include "service/helper_settings.h"
#include "service/process_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo::helper {

using namespace helper_protocol;

namespace {

void report(const QString& text)
{
    // The text is an argument and not the format, so a percent sign in a path is printed as it
    // stands.
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Returns whatever follows the first occurrence of name; an option in last place counts as not
// given.
std::optional<QString> option(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments[at + 1];
}

/// Runs systemctl with a fixed argument list; returns its exit code (-1 when
/// it could not run).
int systemctl(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) {
        report(QStringLiteral("systemctl not found"));
        return -1;
    }
    QProcess process;
    // Error output goes through to the installer's own, so the user sees why systemctl failed; its
    // normal output is dropped.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Also false when the program could not be started. After 60 seconds the call counts as
    // failed, and the QProcess destructor kills what is still running.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Checks names found on running processes before they become systemctl arguments; spaces and
// slashes are not accepted.
bool validUnitName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9:_.@\\-]+\\.service$"));
    return pattern.match(name).hasMatch();
}

// Accepts a directory that already exists, but not a link in its place: lstat() looks at the last
// component itself.
bool makeDirectory(const QString& path, mode_t mode)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // mkdir() applies the umask and leaves an existing directory as it was, so the mode is set
    // explicitly. A key directory found with 0755 becomes 0700.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

/// Writes content as a new file of the given mode, never through a link.
bool writeNewFile(const QString& path, const QByteArray& content, mode_t mode)
{
    ::unlink(QFile::encodeName(path).constData());
    // The old entry was just unlinked. O_EXCL makes the open fail if anything, even a dangling
    // link, has appeared at the path since.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // open() reduces the mode by the umask; fchmod() sets exactly the one asked for.
    bool ok = ::fchmod(fd, mode) == 0;
    qsizetype written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take only part of the data, so the loop continues behind what was taken. An
        // error other than EINTR, or no progress, ends it with ok false.
        ok = n > 0;
        written += n > 0 ? n : 0;
    }
    // fsync() and close() stand left of && so that they run even after a failed write; otherwise
    // the descriptor would stay open.
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

/// Copies a program into place by renaming a finished copy over the old
/// one, so that a running copy is never written to.
bool installProgram(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The staging file lies beside the target, hence on the same file system, where rename() swaps
    // the name in one step. A running helper keeps its old file.
    const QString staging = target + QStringLiteral(".new");
    if (!writeNewFile(staging, in.readAll(), 0755))
        return false;
    return ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) == 0;
}

// Quotes a path for ExecStart, where systemd expands "%" and "$": /opt/50% becomes "/opt/50%%" in
// quotes.
QString systemdEscaped(QString text)
{
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    text.replace(QLatin1Char('$'), QStringLiteral("$$"));
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // before a quote would itself be doubled and the quote would end the string.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

struct Layout {
    QString installDir;
    QString helper;
    QString core;
    QString keyDir;
    QString key;
    QString unit;
    QString socketUnit;

    // An empty prefix gives the live system's paths. Members are initialised in the order of their
    // declaration, so installDir must stay declared before helper and core, and keyDir before key;
    // otherwise the paths would be built from strings not yet constructed.
    explicit Layout(const QString& prefix)
        : installDir(prefix + QLatin1String(kInstallDir))
        , helper(installDir + QLatin1Char('/') + QLatin1String(kHelperExecutableName))
        , core(installDir + QLatin1Char('/') + QLatin1String(kCoreExecutableName))
        , keyDir(prefix + QLatin1String(kKeyDir))
        , key(keyDir + QLatin1Char('/') + QLatin1String(kKeyFileName))
        , unit(prefix + QLatin1String(kUnitDir) + QLatin1Char('/') + QLatin1String(kUnitName))
        , socketUnit(prefix + QLatin1String(kUnitDir) + QLatin1Char('/') + QLatin1String(kSocketUnitName))
    { }
};

/// Ends helpers that would hold the port or the installed files: processes
/// of the installed helper, and helper processes listening on the port.
void endHelperProcesses(const Layout& layout, quint16 port)
{
    const QList<pid_t> listeners = listeningProcesses(port);
    for (const auto& entry : runningProcesses()) {
        // The installer may itself run from the installed path and must not end itself.
        if (entry.pid == ::getpid())
            continue;
        const bool installed = entry.executable == layout.helper;
        // On the port the file name is enough, so a helper started from another directory is ended
        // too. Other programs that hold the port are left running.
        const bool helperOnPort = listeners.contains(entry.pid)
            && QFileInfo(entry.executable).fileName() == QLatin1String(kHelperExecutableName);
        if (installed || helperOnPort)
            endProcess(entry.pid, std::chrono::seconds(3));
    }
}

struct Request {
    QString key;
    quint16 port = 0;
};

/// The key and port of an install or launch; 0, or the exit status.
int readRequest(const QStringList& arguments, Request& request)
{
    const auto keyFile = option(arguments, QStringLiteral("--key-file"));
    const auto portText = option(arguments, QStringLiteral("--port"));
    if (!keyFile || !portText) {
        report(QStringLiteral("usage: --install-helper|--launch-helper --key-file <file> --port <port> [--prefix "
                              "<dir>]"));
        return 2;
    }
    bool portOk = false;
    const uint port = portText->toUInt(&portOk);
    // The range is checked before the conversion to quint16, which would turn 65616 into 80.
    if (!portOk || port == 0 || port > 65535) {
        report(QStringLiteral("invalid port"));
        return 2;
    }
    // The key comes from the user's home: only a key this application makes
    // (64 lower-case hex characters) is taken, and never through a link.
    const QString key = trimmedText(readUtf8File(*keyFile, 4096, true, true).value_or(QString()));
    static const QRegularExpression keyPattern(QStringLiteral("^[0-9a-f]{64}$"));
    // A file that is missing, linked, not regular or above 4096 bytes has become an empty text by
    // now and is refused here as well.
    if (!keyPattern.match(key).hasMatch()) {
        report(QStringLiteral("the key file does not hold a helper key"));
        return 2;
    }
    request = { key, quint16(port) };
    return 0;
}

/// The key into the root-only directory, the helper and the core into the
/// root-owned one (after ending helpers that run from there); 0 or 3.
int installFiles(const Request& request, const Layout& layout)
{
    // The running program is its own source: it is copied to layout.helper, and the core is
    // expected in the same directory.
    const auto self = currentExecutable();
    const QString sourceCore = QFileInfo(self.path).path() + QLatin1Char('/') + QLatin1String(kCoreExecutableName);
    if (!self.error.isEmpty() || !QFileInfo(sourceCore).isFile()) {
        report(QStringLiteral("the core is not beside the installer: ") + sourceCore);
        return 3;
    }
    // The whole directory goes first, so no earlier key stays behind. It is made again with mode
    // 0700 before the key is written, so the key never lies in a directory open to others.
    QDir(layout.keyDir).removeRecursively();
    if (!makeDirectory(layout.keyDir, 0700) || !writeNewFile(layout.key, request.key.toUtf8(), 0600)) {
        report(QStringLiteral("cannot write the key into ") + layout.keyDir);
        return 3;
    }
    // Old helpers end after the new key is in place and before the programs are replaced, which
    // also frees the port for the new one.
    endHelperProcesses(layout, request.port);
    // Stops at the first step that fails and leaves the earlier ones in place; a repeated run
    // writes everything again.
    if (!makeDirectory(layout.installDir, 0755) || !installProgram(self.path, layout.helper)
        || !installProgram(sourceCore, layout.core)) {
        report(QStringLiteral("cannot install the helper into ") + layout.installDir);
        return 3;
    }
    return 0;
}

// Clears the port, stops the current service, replaces the files, writes the units and only then
// lets systemd load and start them.
int install(const QStringList& arguments, const Layout& layout)
{
    Request request;
    if (const int status = readRequest(arguments, request))
        return status;
    // A helper left under another unit name would take the port again at the next boot, so its
    // unit is disabled as well as stopped. Failures are ignored here; the installation goes on.
    for (pid_t pid : listeningProcesses(request.port)) {
        const QString unit = systemdUnitOf(pid);
        if (validUnitName(unit) && isStaleHelperUnit(unit)) {
            systemctl({ QStringLiteral("stop"), unit });
            systemctl({ QStringLiteral("disable"), unit });
        }
    }
    // The unit is stopped through systemd before installFiles() ends processes. With
    // Restart=on-failure, systemd could otherwise bring back a helper that was killed.
    if (QFileInfo::exists(layout.unit))
        systemctl({ QStringLiteral("stop"), QLatin1String(kUnitName) });
    if (const int status = installFiles(request, layout))
        return status;
    // Both units get the same port: the socket unit binds it, and the service is told which one to
    // expect.
    if (!makeDirectory(QFileInfo(layout.unit).path(), 0755)
        || !writeNewFile(layout.unit, helperUnitText(layout.helper, layout.key, request.port).toUtf8(), 0644)
        || !writeNewFile(layout.socketUnit, helperSocketUnitText(request.port).toUtf8(), 0644)) {
        report(QStringLiteral("cannot write the unit ") + layout.unit);
        return 3;
    }
    const QString service = QLatin1String(kUnitName);
    const QString socket = QLatin1String(kSocketUnitName);
    // The order matters: daemon-reload makes systemd read the new files before they are enabled.
    // The socket is restarted, not just started, so that one active from an earlier install binds
    // again on the new port. The first failure ends the chain, also when systemctl itself could
    // not run.
    if (systemctl({ QStringLiteral("daemon-reload") }) != 0
        || systemctl({ QStringLiteral("enable"), socket, service }) != 0
        || systemctl({ QStringLiteral("restart"), socket }) != 0
        || systemctl({ QStringLiteral("start"), service }) != 0)
        return 4;
    return 0;
}

/// Without a service manager: the installed helper started by hand as root,
/// detached from this process; 0 once its port answers, else 4.
int launch(const QStringList& arguments, const Layout& layout)
{
    Request request;
    if (const int status = readRequest(arguments, request))
        return status;
    if (const int status = installFiles(request, layout))
        return status;
    QProcess helper;
    helper.setProgram(layout.helper);
    // The helper gets the key file's path; the key itself would be visible to other users in the
    // process list.
    helper.setArguments(
        { QStringLiteral("--auth-file"), layout.key, QStringLiteral("--port"), QString::number(request.port) });
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!helper.startDetached(&pid)) {
        report(QStringLiteral("cannot start ") + layout.helper);
        return 4;
    }
    // The port must be held by the helper just started, not by whoever
    // took it first.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Up to 50 attempts, 100 ms apart, give the helper about five seconds to open its port.
        if (listeningProcesses(request.port).contains(pid_t(pid)))
            return 0;
        // Signal 0 delivers nothing and only tests whether the process exists, so a helper that
        // has already exited ends the wait early.
        if (::kill(pid_t(pid), 0) != 0)
            break;
        QThread::msleep(100);
    }
    report(QStringLiteral("the helper does not listen on its port"));
    return 4;
}

// Stops and disables the units while their files still exist, then deletes the files and reloads.
// The exit codes of systemctl are ignored, so a helper installed by launch(), without units, is
// removed too.
int uninstall(const Layout& layout)
{
    const QString service = QLatin1String(kUnitName);
    const QString socket = QLatin1String(kSocketUnitName);
    systemctl({ QStringLiteral("stop"), service, socket });
    systemctl({ QStringLiteral("disable"), service, socket });
    QFile::remove(layout.unit);
    QFile::remove(layout.socketUnit);
    systemctl({ QStringLiteral("daemon-reload") });
    // Catches helpers that systemd does not manage, such as one started by launch().
    for (const auto& entry : runningProcesses()) {
        if (entry.pid != ::getpid() && entry.executable == layout.helper)
            endProcess(entry.pid, std::chrono::seconds(3));
    }
    // Both removals run before the results are combined, so a failure with the keys does not keep
    // the programs from being removed.
    const bool keysGone = QDir(layout.keyDir).removeRecursively();
    const bool filesGone = QDir(layout.installDir).removeRecursively();
    return keysGone && filesGone ? 0 : 3;
}

} // namespace

// Only the first argument after the program name selects a mode; the same word further back has no
// effect.
std::optional<InstallerMode> installerModeOf(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    if (arguments[1] == QLatin1String(kInstallMode))
        return InstallerMode::Install;
    if (arguments[1] == QLatin1String(kUninstallMode))
        return InstallerMode::Uninstall;
    if (arguments[1] == QLatin1String(kLaunchMode))
        return InstallerMode::Launch;
    return std::nullopt;
}

// Drops the eight characters of ".service" and compares the ending without case:
// "Old.Helper.service" becomes "old.helper" and matches. The last test is case-sensitive, so only
// the exact current name is exempt.
bool isStaleHelperUnit(const QString& unitName)
{
    QString name = unitName;
    if (name.endsWith(QStringLiteral(".service")))
        name.chop(8);
    const QString lower = name.toLower();
    return (lower.endsWith(QStringLiteral(".helper")) || lower.endsWith(QStringLiteral("helperservice")))
        && name != QLatin1String(kServiceName);
}

QString helperUnitText(const QString& helperPath, const QString& keyPath, quint16 port)
{
    // The five values go into one arg() call, which fills all places in a single pass; chained
    // calls would also replace a "%1" that came in with a path. In ReadWritePaths the leading "-"
    // tells systemd to ignore a directory that does not exist.
    return QStringLiteral("[Unit]\n"
                          "Description=Kestivo helper service (TUN mode)\n"
                          // The port is bound by root through the socket
                          // unit, so no user can take it while the helper is
                          // down or restarting.
                          "Requires=%5\n"
                          "After=%5 network.target\n"
                          // Back after any number of failures.
                          "StartLimitIntervalSec=0\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=%1 --auth-file %2 --port %3 --service-name %4\n"
                          "KillMode=mixed\n"
                          "Restart=on-failure\n"
                          "RestartSec=1\n"
                          // What the helper needs: start the core as another
                          // user with the network capabilities (set ids, cut
                          // the bounding set), read the user's home proof,
                          // find and stop cores of other users.
                          "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_NET_RAW CAP_SETUID "
                          "CAP_SETGID CAP_SETPCAP CAP_KILL CAP_DAC_READ_SEARCH CAP_SYS_PTRACE\n"
                          "NoNewPrivileges=yes\n"
                          // The core writes its cache and data into the
                          // user's home; nothing else is writable.
                          "ProtectSystem=strict\n"
                          "ReadWritePaths=-/home -/root -/run/user -/tmp -/var/tmp\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n")
        .arg(systemdEscaped(helperPath), systemdEscaped(keyPath), QString::number(port), QLatin1String(kServiceName),
             QLatin1String(kSocketUnitName));
}

// With no Service= line, systemd hands the socket to the service of the same base name, so
// kSocketUnitName and kUnitName must differ only in their suffix.
QString helperSocketUnitText(quint16 port)
{
    return QStringLiteral("[Unit]\n"
                          "Description=Kestivo helper service port (TUN mode)\n"
                          "\n"
                          "[Socket]\n"
                          "ListenStream=127.0.0.1:%1\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=sockets.target\n")
        .arg(port);
}

int runInstallerMode(InstallerMode mode, const QStringList& arguments)
{
    // The effective user decides, since the file and process calls that follow act with its
    // rights.
    if (::geteuid() != 0) {
        report(QStringLiteral("the helper installer must run as root"));
        return 1;
    }
    ::umask(022);
    const QString prefix = option(arguments, QStringLiteral("--prefix")).value_or(QString());
    if (!prefix.isEmpty() && !prefix.startsWith(QLatin1Char('/'))) {
        report(QStringLiteral("the prefix must be absolute"));
        return 2;
    }
    // Layout appends its directories directly to the prefix, so "/" is treated as none. A doubled
    // slash would also keep layout.helper from matching the executable path of a running helper.
    const Layout layout(prefix == QStringLiteral("/") ? QString() : prefix);
    switch (mode) {
    case InstallerMode::Install:
        return install(arguments, layout);
    case InstallerMode::Launch:
        return launch(arguments, layout);
    case InstallerMode::Uninstall:
        break;
    }
    return uninstall(layout);
}

} // namespace kestivo::helper
