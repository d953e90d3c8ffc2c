/*
 * Resolves the directories the application works in and builds file paths beneath them. The
 * constructor asks the given sources and keeps the home, temporary and download directories; the
 * executable's directory is asked for at each call instead. Profile and provider paths are left to
 * ProfilePaths, built on the kept home. The temporary directory is checked again whenever it is
 * requested, so one removed since start-up is created anew.
 */
#include "desktop/app_path.h"

#include "common/storage/app_home.h"
#include "common/storage/profile_paths.h"
#include "service/helper_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestivo {

namespace {

// An unset source and one that answers with an empty string both lead to the fallback.
QString orFallback(const std::function<QString()>& source, const QString& fallback)
{
    const QString value = source ? source() : QString();
    return value.isEmpty() ? fallback : value;
}

} // namespace

AppPath::Sources AppPath::platformSources()
{
    // The entries are matched by position, so their order has to follow the fields of Sources.
    // They all return a QString, so a swap would go unnoticed by the compiler.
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
    // mkpath also succeeds for a directory that already exists. An empty or uncreatable home falls
    // back to the system's temporary directory, which keeps m_home usable as a prefix.
    m_home = !home.isEmpty() && QDir().mkpath(home) ? home : systemTemp;
    m_temp = orFallback(m_sources.temporary, systemTemp);
    // Comes after m_home is set, because that is the last resort of the lookup.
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
        // With HOME=/home/a this tries /home/a/Downloads, creating it if needed, then /home/a
        // itself. The platform's own answer above is taken without such a check.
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
    return executableDirPath() + u'/' + QLatin1String(helper::kCoreExecutableName);
}

QString AppPath::helperPath() const
{
    return executableDirPath() + u'/' + QLatin1String(helper::kHelperExecutableName);
}

QString AppPath::helperCorePath() const
{
    // Same file name as corePath, but in the helper's install directory rather than beside the
    // running executable.
    return QLatin1String(helper::kInstallDir) + u'/' + QLatin1String(helper::kCoreExecutableName);
}

AppPath& appPath()
{
    // The first call resolves the directories and may create the home directory on disk; later
    // changes to the environment do not move it.
    static AppPath instance;
    return instance;
}

} // namespace kestivo
