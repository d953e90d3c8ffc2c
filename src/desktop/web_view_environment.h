#pragma once

// Embedded web views and the ways out of the application through links.
// The web engine counts as installed when its library is present; its data
// lives in a folder the user can write (the application data directory, else
// the temporary one). Links leave only for http(s) with a host, mailto and tg.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestivo {

enum class WebViewNavAction { stay, openExternal, block };

class WebView2Check {
public:
    /// The first answer is kept for the rest of the process.
    static bool isInstalled();
    /// The web engine's library in one of the folders.
    static bool probe(const QStringList& libraryDirs);
    static QStringList libraryDirs();
};

/// The shared environment: where every web view keeps its data.
struct WebViewEnvironment {
    QString userDataFolder;
};

/// Candidates for the data folder: "<data dir>/Zuvi/WebView2", then
/// "<temp dir>/Zuvi/WebView2"; an empty base is left out.
QStringList webViewDataFolderCandidates(const QString& dataDir, const QString& tempDir);

/// Creates the shared environment once; never fails (errors are logged).
/// candidates: empty means the default ones.
QCoro::Task<> initZuviWebViewEnvironment(std::optional<QStringList> candidates = std::nullopt);
/// The shared environment, or none.
const std::optional<WebViewEnvironment>& zuviWebViewEnvironment();
/// Forgets the shared environment (tests only start over with it).
void resetZuviWebViewEnvironment();

bool isSafeExternalUrl(const std::optional<QUrl>& uri);
/// opener: null means the system's URL handler.
QCoro::Task<bool> launchExternalSafely(std::optional<QString> text, std::function<bool(const QUrl&)> opener = nullptr);

WebViewNavAction webViewNavAction(const std::optional<QUrl>& uri, bool allowData);
WebViewNavAction chatWebViewNavAction(const std::optional<QUrl>& uri, bool isMainFrame,
                                      const std::optional<QString>& chatHost);

} // namespace kestivo
