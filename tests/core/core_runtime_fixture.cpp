/*
 * Lays out on disk what a launched core needs: a copied executable, a runtime directory, a
 * behaviours file and helper scripts, all under one temporary directory. Construction redirects
 * XDG_RUNTIME_DIR for the whole test process and destruction puts it back, so fixtures whose
 * lifetimes overlap must end in reverse order. The process lookups read /proc and match on the
 * executable's path, which ties them to one fixture's copy.
 */
#include "core_runtime_fixture.h"

#include "core/mihomo/core_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestivo::test {

CoreRuntimeFixture::CoreRuntimeFixture()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
    QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), corePath());
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so the flag
    // is what lets the destructor choose between restoring and unsetting.
    m_hadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    m_previousRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // Has to follow the two reads above, because it overwrites the variable they save.
    useRuntimeDir(m_dir.filePath(QStringLiteral("run")));
}

CoreRuntimeFixture::~CoreRuntimeFixture()
{
    if (m_hadRuntimeDir)
        qputenv("XDG_RUNTIME_DIR", m_previousRuntimeDir);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

void CoreRuntimeFixture::useRuntimeDir(const QString& path)
{
    QDir().mkpath(path);
    // mkpath leaves the mode to the umask, or to whatever an existing directory had, so it is
    // narrowed to 0700 here.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_runtimeDir = path;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
}

Json CoreRuntimeFixture::profile(int mixedPort)
{
    return {
        { "mixed-port", mixedPort },
        { "mode", "rule" },
        { "log-level", "info" },
        { "proxies",
          { { { "name", "A" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 1 } },
            { { "name", "B" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 2 } } } },
        { "proxy-groups",
          { { { "name", "Proxy" }, { "type", "select" }, { "proxies", { "A", "B", "DIRECT" } } },
            { { "name", "Auto" }, { "type", "url-test" }, { "proxies", { "A", "B" } } } } },
        { "rules", { "MATCH,Proxy" } },
    };
}

void CoreRuntimeFixture::setBehaviours(const Json& behaviours) const
{
    QFile file(m_dir.filePath(QStringLiteral("zuvicore-behaviours.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(behaviours.dump()));
}

void CoreRuntimeFixture::clearBehaviours() const
{
    QFile::remove(m_dir.filePath(QStringLiteral("zuvicore-behaviours.json")));
}

Json CoreRuntimeFixture::runningConfig() const
{
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

QString CoreRuntimeFixture::script(const QString& name, const QByteArray& body) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QList<qint64> CoreRuntimeFixture::processesOf(const QString& path)
{
    QList<qint64> ids;
    // The exe link names the real file, so symlinks in path are resolved before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Skips the entries of /proc that are not processes, such as "sys".
        if (!ok)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe == target)
            ids.append(pid);
    }
    return ids;
}

QList<qint64> CoreRuntimeFixture::servingProcesses() const
{
    QList<qint64> serving;
    for (const qint64 pid : standInProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The kernel separates arguments with NUL bytes. A process that ended since the listing
        // gives an empty list, which the "-f" check then drops.
        const QList<QByteArray> arguments
            = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>();
        if (arguments.contains("-f") && !arguments.contains("-t"))
            serving.append(pid);
    }
    return serving;
}

QByteArray CoreRuntimeFixture::standInCore()
{
    QFile file(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace kestivo::test
