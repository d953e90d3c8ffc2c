/*
 * Chooses a private data folder for the web views and decides what becomes of the URLs they meet.
 * Initialization walks the candidate folders in order and keeps the first that prepareFolder
 * accepts in one process-wide optional, which stays empty if all of them fail. The URL functions
 * hold no state: they sort an address into stay, open externally or block. Both navigation
 * functions rely on isSafeExternalUrl for what may leave the application, and launchExternalSafely
 * applies the same test before opening anything.
 */
#include "desktop/web_view_environment.h"

#include "common/log/file_logger.h"
#include "core/helper/helper_names.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <stdexcept>

#include <unistd.h>

namespace kestivo {

namespace {

const FileLogger& environmentLog()
{
    static const FileLogger logger(QStringLiteral("zuvi_webview_environment"));
    return logger;
}

std::optional<WebViewEnvironment>& sharedEnvironment()
{
    static std::optional<WebViewEnvironment> environment;
    return environment;
}

// Replaces each character outside the listed set with an underscore, so "A B/C" would become
// "A_B_C" and the name stays a single path component.
QString brandFolder()
{
    QString name = QLatin1String(kProductWord);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(other, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("Zuvi") : name;
}

/// The folder exists (or is made), belongs to this user alone and takes a
/// file. The temporary folder is shared with other users: a folder that one
/// of them made first (or its parent) would let them read the web views'
/// cookies or swap the folder.
void prepareFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the folder");
    // mkpath also succeeds for a folder that already exists, so ownership needs its own check. For
    // the default candidates the parent is the brand folder, which is checked too because its
    // owner could rename or replace the folder inside.
    for (const QString& path : { folder, QFileInfo(folder).absolutePath() }) {
        if (QFileInfo(path).ownerId() != ::geteuid())
            throw std::runtime_error("owned by another user: " + path.toStdString());
    }
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw std::runtime_error("cannot restrict the folder to its owner");
    // Creating a real file catches what owner and mode do not show, such as a file system mounted
    // read-only.
    QFile probe(QDir(folder).filePath(QStringLiteral(".write-check")));
    if (!probe.open(QIODevice::WriteOnly))
        throw std::runtime_error(probe.errorString().toStdString());
    probe.close();
    probe.remove();
}

// Exact matches only, so the caller passes the host in lower case. IPv6 loopback is accepted with
// or without brackets.
bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
        || host == QLatin1String("[::1]");
}

} // namespace

QStringList WebView2Check::libraryDirs()
{
    return { QLibraryInfo::path(QLibraryInfo::LibrariesPath) };
}

// Looks for the library file without loading it. Empty entries are skipped because QDir treats an
// empty path as the current directory.
bool WebView2Check::probe(const QStringList& dirs)
{
    for (const QString& dir : dirs) {
        if (!dir.isEmpty() && QFileInfo::exists(QDir(dir).filePath(QStringLiteral("libQt6WebEngineCore.so.6"))))
            return true;
    }
    return false;
}

bool WebView2Check::isInstalled()
{
    // Probed once per process; a library installed later is noticed only after a restart.
    static const bool installed = probe(libraryDirs());
    return installed;
}

// Order is preference: the data folder comes before the temporary one. An empty base is left out,
// since it would give a path relative to the current directory.
QStringList webViewDataFolderCandidates(const QString& dataDir, const QString& tempDir)
{
    QStringList candidates;
    for (const QString& base : { dataDir, tempDir }) {
        if (!base.isEmpty())
            candidates.append(QDir(base).filePath(brandFolder() + QStringLiteral("/WebView2")));
    }
    return candidates;
}

// Does nothing once a folder has been chosen, but tries again after a failed attempt. A given list
// replaces the default candidates, even when it is empty. Nothing is awaited inside, so the work
// is finished when the call returns.
QCoro::Task<> initZuviWebViewEnvironment(std::optional<QStringList> given)
{
    if (sharedEnvironment())
        co_return;
    const QStringList candidates = given.value_or(webViewDataFolderCandidates(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QDir::tempPath()));
    if (candidates.isEmpty()) {
        environmentLog().warning(QStringLiteral("LOCALAPPDATA / TEMP 环境变量都为空, 跳过 WebViewEnvironment 自定义"));
        co_return;
    }
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& folder = candidates[i];
        try {
            prepareFolder(folder);
            sharedEnvironment() = WebViewEnvironment { folder };
            environmentLog().info(QStringLiteral("WebViewEnvironment 创建成功, userDataFolder=") + folder);
            co_return;
        } catch (const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            environmentLog().warning(QStringLiteral("userDataFolder=") + folder + QStringLiteral(" 不可用 (") + reason
                                     + QStringLiteral("), 尝试下一个候选"));
            // Also undoes the assignment above in case the logging after it threw, so a rejected
            // folder is not left as the chosen one.
            sharedEnvironment().reset();
            if (i + 1 == candidates.size())
                environmentLog().error(
                    QStringLiteral("所有 userDataFolder 候选都失败, 退化到默认路径 (Program Files 装机仍会失败)"),
                    LogError::fromText(reason));
        }
    }
}

const std::optional<WebViewEnvironment>& zuviWebViewEnvironment()
{
    return sharedEnvironment();
}

void resetZuviWebViewEnvironment()
{
    sharedEnvironment().reset();
}

bool isSafeExternalUrl(const std::optional<QUrl>& uri)
{
    if (!uri)
        return false;
    const QString scheme = uri->scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !uri->host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tg");
}

// Missing text becomes an empty, invalid URL and gives false, as does "example.com", which has no
// scheme. An exception from the opener also counts as not opened.
QCoro::Task<bool> launchExternalSafely(std::optional<QString> text, std::function<bool(const QUrl&)> opener)
{
    const QUrl parsed(text.value_or(QString()).trimmed(), QUrl::TolerantMode);
    const std::optional<QUrl> uri = parsed.isValid() ? std::optional(parsed) : std::nullopt;
    if (!isSafeExternalUrl(uri))
        co_return false;
    try {
        co_return opener ? opener(*uri) : QDesktopServices::openUrl(*uri);
    } catch (...) {
        co_return false;
    }
}

// Web, mailto and tg addresses go to an external program rather than loading in the view. Only
// about:blank, an empty about path and, if allowed, data URLs stay.
WebViewNavAction webViewNavAction(const std::optional<QUrl>& uri, bool allowData)
{
    if (!uri)
        return WebViewNavAction::block;
    const QString scheme = uri->scheme().toLower();
    if (scheme == QLatin1String("about")) {
        const QString path = uri->path();
        return path.isEmpty() || path == QLatin1String("blank") ? WebViewNavAction::stay : WebViewNavAction::block;
    }
    if (scheme == QLatin1String("data"))
        return allowData ? WebViewNavAction::stay : WebViewNavAction::block;
    if (isSafeExternalUrl(uri))
        return WebViewNavAction::openExternal;
    return WebViewNavAction::block;
}

WebViewNavAction chatWebViewNavAction(const std::optional<QUrl>& uri, bool isMainFrame,
                                      const std::optional<QString>& chatHost)
{
    if (!uri)
        return WebViewNavAction::block;
    const QString scheme = uri->scheme().toLower();
    if (scheme == QLatin1String("about")) {
        const QString path = uri->path();
        return path.isEmpty() || path == QLatin1String("blank") ? WebViewNavAction::stay : WebViewNavAction::block;
    }
    // Non-web schemes can leave only from the main frame, so an embedded frame cannot start a mail
    // program. Data URLs are blocked here in either frame.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return isMainFrame && isSafeExternalUrl(uri) ? WebViewNavAction::openExternal : WebViewNavAction::block;
    const QString host = uri->host().toLower();
    if (host.isEmpty())
        return WebViewNavAction::block;
    // Embedded frames may load any web host; the host rules below concern the main frame alone.
    if (!isMainFrame)
        return WebViewNavAction::stay;
    if (isLoopbackHost(host))
        return WebViewNavAction::stay;
    if (!chatHost || chatHost->isEmpty())
        return WebViewNavAction::openExternal;
    return host == chatHost->toLower() ? WebViewNavAction::stay : WebViewNavAction::openExternal;
}

} // namespace kestivo
