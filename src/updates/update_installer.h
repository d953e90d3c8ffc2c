#pragma once

// The part of the update flow that touches the network and the system:
// whether an update address leads straight to a package, and for one that
// does, the download into the private update folder (HTTPS only, at most
// five HTTPS redirects, a size bound on every body read), the SHA-256 check
// against the update section's digest (no digest, no download), the origin
// mark, the connection taken down with a marker for the next start, and the
// start of the checked file.

#include "common/cancel_token.h"
#include "updates/installer_launcher.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kestivo {

/// A failure whose text is the complete user-facing message.
class UpdateInstallError : public std::runtime_error {
public:
    explicit UpdateInstallError(const QString& text)
        : std::runtime_error(text.toStdString())
    { }
    QString text() const { return QString::fromStdString(what()); }
};

/// The download was cancelled through its token.
class UpdateDownloadCancelled : public std::runtime_error {
public:
    UpdateDownloadCancelled()
        : std::runtime_error("Operation canceled")
    { }
};

class UpdateInstaller {
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxPackageBytes = qint64(2) << 30;
    /// The most of a redirect's or error's body read before the download
    /// gives up on it: far more than any server's error page.
    static constexpr qint64 kMaxSideBodyBytes = 1024 * 1024;

    /// What the installer needs of the running client.
    struct Deps {
        Required<bool()> isConnected;
        /// Awaited before the installer starts.
        Required<QCoro::Task<>()> disconnect;
        /// Not awaited: after a failed start.
        Required<void()> reconnect;
        Required<QCoro::Task<>(bool connected, QString version)> markResume;
        /// "version+build" of the running client.
        // optional: the package information's when empty (tests fix the version)
        std::function<QString()> versionText = {};
        /// The cache folder the private update folder goes in; empty: the
        /// user's.
        QString cacheBase = {};
        InstallerLauncher::Deps launcher;
        /// Trusted besides the system's authorities (tests).
        QList<QSslCertificate> extraAuthorities = {};
        int settleAfterDisconnectMs = 800;
        int receiveTimeoutMs = 600 * 1000;
        qint64 maxBytes = kMaxPackageBytes;
    };

    static bool isDirectPackageUrl(const QString& url);
    static bool looksInstallableFromHeaders(const std::optional<QString>& contentDisposition,
                                            const std::optional<QString>& contentType);
    static std::optional<QUrl> nextHttpsRedirect(const QUrl& current, std::optional<int> statusCode,
                                                 const std::optional<QString>& location);

    explicit UpdateInstaller(Deps deps);

    /// Never fails.
    QCoro::Task<bool> resolveIsDirectPackageUrl(QString url) const;
    /// Completes once the installer was started. Fails with
    /// UpdateInstallError, or UpdateDownloadCancelled after the token.
    QCoro::Task<> downloadAndInstall(QString url, std::optional<QString> expectedSha256,
                                     std::function<void(double)> onProgress, CancelToken cancel) const;

    /// The file the last download went to (tests).
    QString lastDownloadPath() const { return m_lastPath; }

private:
    struct Hop {
        std::optional<int> status;
        std::optional<QString> location;
        QString error;
        /// The error ends the download even where the reply redirects.
        bool final = false;
    };
    /// Downloads one address into the file; on success an empty error.
    QCoro::Task<Hop> fetchInto(QUrl url, QFile& file, const std::function<void(double)>& onProgress,
                               const CancelToken& cancel) const;

    Deps m_deps;
    mutable QString m_lastPath;
};

} // namespace kestivo
