#include "common/storage/app_path.h"

#include "common/storage/app_home.h"
#include "common/storage/profile_paths.h"
#include "helper_protocol/helper_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

QString orFallback(const std::function<QString()>& source, const QString& fallback)
{
    const QString value = source ? source() : QString();
    return value.isEmpty() ? fallback : value;
}

/// A directory that only this user can enter, inside a shared temporary
/// directory: the home holds the helper key and is the core's directory, so
/// it must never be the shared directory itself. The same name is used again
/// while it is ours; one taken by someone else (or planted as a link) is
/// passed over for a fresh one. Throws HomeDirError when none can be made.
QString privateDirectoryIn(const QString& shared)
{
    if (shared.isEmpty())
        throw HomeDirError("no home directory: the system temporary directory is not known");
    const QString stable = shared + QStringLiteral("/zuvi-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(stable);
    ::mkdir(native.constData(), 0700);
    struct stat info { };
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && ::chmod(native.constData(), 0700) == 0)
        return stable;
    QByteArray pattern = native + "-XXXXXX";
    if (::mkdtemp(pattern.data()))
        return QFile::decodeName(pattern);
    const int error = errno;
    throw HomeDirError(QStringLiteral("no home directory: no private directory can be made in %1: %2")
                           .arg(shared, QString::fromLocal8Bit(std::strerror(error)))
                           .toStdString());
}

} // namespace

AppPath::Sources AppPath::platformSources()
{
    return {
        [] { return appHomeDir(); },
        [] { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); },
        [] { return QDir::tempPath(); },
        [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); },
        [] { return QCoreApplication::applicationDirPath(); },
    };
}

AppPath::AppPath(Sources sources)
    : m_sources(std::move(sources))
{
    const QString systemTemp = orFallback(m_sources.systemTemporary, QDir::tempPath());
    const QString home = m_sources.applicationSupport ? m_sources.applicationSupport() : QString();
    m_home = !home.isEmpty() && QDir().mkpath(home) ? home : privateDirectoryIn(systemTemp);
    m_temp = orFallback(m_sources.temporary, systemTemp);
    m_downloads = resolveDownloadDir();
}

QString AppPath::resolveDownloadDir() const
{
    const QString platform = m_sources.downloads ? m_sources.downloads() : QString();
    if (!platform.isEmpty())
        return platform;
    const QString userHome = qEnvironmentVariable("HOME");
    if (!userHome.isEmpty()) {
        const QString downloads = QDir(userHome).filePath(QStringLiteral("Downloads"));
        if (QFileInfo(downloads).isDir() || QDir().mkpath(downloads))
            return downloads;
        if (QFileInfo(userHome).isDir())
            return userHome;
    }
    return m_home;
}

QString AppPath::profilesPath() const
{
    return ProfilePaths(m_home).profilesDir();
}

QString AppPath::getProfilePath(const QString& id) const
{
    return ProfilePaths(m_home).profilePath(id);
}

QString AppPath::getProvidersDirPath(const QString& id) const
{
    return ProfilePaths(m_home).providersDirPath(id);
}

QString AppPath::getSharedRuleProviderPath(const QString& url) const
{
    return ProfilePaths(m_home).sharedRuleProviderPath(url);
}

QString AppPath::getSharedProxyProviderPath(const QString& url) const
{
    return ProfilePaths(m_home).sharedProxyProviderPath(url);
}

QString AppPath::sharedProxyProvidersDir() const
{
    return ProfilePaths(m_home).sharedProxyProvidersDir();
}

QString AppPath::sharedPreferencesPath() const
{
    return m_home + QStringLiteral("/shared_preferences.json");
}

QString AppPath::lockFilePath() const
{
    return m_home + QStringLiteral("/Zuvi.lock");
}

QString AppPath::tempPath() const
{
    return ensureTempDir(m_temp);
}

QString AppPath::ensureTempDir(const QString& directory) const
{
    if (QFileInfo(directory).isDir() || QDir().mkpath(directory))
        return directory;
    return orFallback(m_sources.systemTemporary, QDir::tempPath());
}

QString AppPath::executableDirPath() const
{
    return orFallback(m_sources.executableDir, QString());
}

QString AppPath::corePath() const
{
    // A core file of its own (an absolute path) for a copy that must not end
    // the cores another copy runs from the file beside the program.
    const QString own = qEnvironmentVariable("KESTIVO_CORE_PATH");
    if (!own.isEmpty() && QDir::isAbsolutePath(own))
        return QDir::cleanPath(own);
    return executableDirPath() + u'/' + QLatin1String(helper_protocol::kCoreExecutableName);
}

QString AppPath::helperPath() const
{
    return executableDirPath() + u'/' + QLatin1String(helper_protocol::kHelperExecutableName);
}

QString AppPath::helperCorePath() const
{
    return QLatin1String(helper_protocol::kInstallDir) + u'/' + QLatin1String(helper_protocol::kCoreExecutableName);
}

AppPath& appPath()
{
    static AppPath instance;
    return instance;
}

} // namespace kestivo
