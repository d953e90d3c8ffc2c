#pragma once

// The one place that knows where the application keeps its files: the home
// directory (also the core's data directory), the temporary and download
// directories, the programs beside the executable and the names inside them.
// On this platform the directories are known at once, so the getters answer
// directly.

#include <QString>

#include <functional>
#include <stdexcept>

namespace kestivo {

/// There is no home: no application-support directory, and no directory of
/// this user's own can be made in the system temporary directory.
class HomeDirError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppPath {
public:
    /// Where the three directories come from; an empty answer means "not
    /// known" and falls back to the system temporary directory.
    struct Sources {
        std::function<QString()> applicationSupport;
        std::function<QString()> temporary;
        std::function<QString()> systemTemporary;
        std::function<QString()> downloads;
        std::function<QString()> executableDir;
    };
    static Sources platformSources();

    /// Throws HomeDirError rather than settle on a shared directory as the home.
    explicit AppPath(Sources sources = platformSources());

    QString homeDirPath() const { return m_home; }
    QString profilesPath() const;
    /// The profile paths throw InvalidProfileIdError for an id that is not
    /// one plain file name (ProfilePaths).
    QString getProfilePath(const QString& id) const;
    QString getProvidersDirPath(const QString& id) const;
    QString getSharedRuleProviderPath(const QString& url) const;
    QString getSharedProxyProviderPath(const QString& url) const;
    QString sharedProxyProvidersDir() const;
    QString sharedPreferencesPath() const;
    QString lockFilePath() const;
    /// The temporary directory, created again when it was removed.
    QString tempPath() const;
    QString downloadDirPath() const { return m_downloads; }
    QString executableDirPath() const;
    /// The core beside the program, or $KESTIVO_CORE_PATH when that is an
    /// absolute path.
    QString corePath() const;
    QString helperPath() const;
    /// The core the installed helper runs: in its root-owned directory.
    QString helperCorePath() const;

    /// Creates the directory when missing; the system temporary directory on
    /// any failure.
    QString ensureTempDir(const QString& directory) const;

private:
    QString resolveDownloadDir() const;

    Sources m_sources;
    QString m_home;
    QString m_temp;
    QString m_downloads;
};

/// The process-wide instance, created at first use; that use throws
/// HomeDirError when there is no home (and a later one tries again).
AppPath& appPath();

} // namespace kestivo
