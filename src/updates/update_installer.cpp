/*
 * Downloads an update package over HTTPS, checks it against an expected SHA-256 and hands the file
 * to the system installer. resolveIsDirectPackageUrl only judges an address, by its path and then
 * by the headers of a HEAD request. downloadAndInstall drives the rest: it calls fetchInto once
 * per address, follows redirects itself through nextHttpsRedirect, and starts nothing until the
 * digest of the file on disk matches. The resume marker is set before the connection is taken
 * down, and a failed start brings the connection back. Partial or mismatching files are deleted
 * before the error leaves.
 */
#include "updates/update_installer.h"

#include "common/async/completer.h"
#include "common/localized_text_source.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "common/text_keys.h"
#include "common/zuvi_http_overrides.h"
#include "state/global_state.h"
#include "updates/package_hash.h"
#include "updates/update_download_folder.h"

#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

#include <sys/xattr.h>

namespace kestivo {

namespace {

const QStringList& packageExtensions()
{
    static const QStringList extensions { ".apk", ".dmg", ".pkg", ".exe", ".msi", ".appimage", ".deb" };
    return extensions;
}

bool endsWithPackageExtension(const QString& text)
{
    const QString lower = text.toLower();
    return std::any_of(packageExtensions().begin(), packageExtensions().end(),
                       [&](const QString& extension) { return lower.endsWith(extension); });
}

QString failed(const QString& detail)
{
    return localizedText(msg::updDownloadFailed) + QStringLiteral(": ") + detail;
}

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

/// A fresh client per request, on the application's proxy rule, refusing
/// every certificate the platform's verification refuses.
std::unique_ptr<HttpClient> makeClient()
{
    std::unique_ptr<HttpClient> client(ZuviHttpOverrides::createHttpClient());
    enforceStrictTls(*client);
    return client;
}

// The extra authorities are added to a copy of the default configuration, so they apply to this
// request alone. Without them the request carries no TLS configuration of its own.
QNetworkRequest requestFor(const QUrl& url, const QList<QSslCertificate>& extra)
{
    QNetworkRequest request(url);
    if (!extra.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra);
        request.setSslConfiguration(tls);
    }
    return request;
}

// Keeps a missing header (none) apart from one sent with an empty value.
std::optional<QString> header(QNetworkReply& reply, const QByteArray& name)
{
    if (!reply.hasRawHeader(name))
        return std::nullopt;
    return QString::fromLatin1(reply.rawHeader(name));
}

} // namespace

UpdateInstaller::UpdateInstaller(Deps deps)
    : m_deps(std::move(deps))
{ }

bool UpdateInstaller::isDirectPackageUrl(const QString& url)
{
    const QUrl parsed(url);
    return endsWithPackageExtension(parsed.isValid() ? parsed.path() : QString());
}

bool UpdateInstaller::looksInstallableFromHeaders(const std::optional<QString>& contentDisposition,
                                                  const std::optional<QString>& contentType)
{
    const QString disposition = contentDisposition.value_or(QString()).toLower();
    if (!disposition.isEmpty()) {
        // Takes the quoted, bare and extended forms of the name. From "attachment;
        // filename*=utf-8''app.deb" the optional group consumes "utf-8''" and the capture is
        // "app.deb". A name without a package extension does not decide the matter: the content
        // type is still consulted.
        static const QRegularExpression name(QStringLiteral(R"re(filename\*?=(?:[^;]*?'')?"?([^";]+)"?)re"));
        const auto match = name.match(disposition);
        if (match.hasMatch() && endsWithPackageExtension(match.captured(1).trimmed()))
            return true;
    }
    // Parameters are cut off before the lookup, so "application/octet-stream; charset=binary" is
    // compared as "application/octet-stream".
    const QString type = contentType.value_or(QString()).toLower().section(u';', 0, 0).trimmed();
    if (!type.isEmpty() && !type.startsWith(QLatin1String("text/"))) {
        static const QStringList installable { "application/vnd.android.package-archive",
                                               "application/octet-stream",
                                               "application/x-msdownload",
                                               "application/x-msi",
                                               "application/x-apple-diskimage",
                                               "application/x-debian-package",
                                               "application/vnd.debian.binary-package",
                                               "application/x-executable",
                                               "binary/octet-stream" };
        return installable.contains(type);
    }
    return false;
}

// Returns the next address only for a 3xx status with a usable Location that ends up on HTTPS;
// everything else, a step down to http included, gives none and so ends the chain in
// downloadAndInstall.
std::optional<QUrl> UpdateInstaller::nextHttpsRedirect(const QUrl& current, std::optional<int> statusCode,
                                                       const std::optional<QString>& location)
{
    if (!statusCode || *statusCode < 300 || *statusCode > 399 || !location || location->trimmed().isEmpty())
        return std::nullopt;
    const QUrl relative(location->trimmed());
    if (!relative.isValid())
        return std::nullopt;
    const QUrl next = current.resolved(relative);
    if (!isHttps(next))
        return std::nullopt;
    return next;
}

QCoro::Task<bool> UpdateInstaller::resolveIsDirectPackageUrl(QString url) const
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https"))
        co_return false;
    if (isDirectPackageUrl(url))
        co_return true;
    std::unique_ptr<HttpClient> client = makeClient();
    QNetworkRequest request = requestFor(parsed, m_deps.extraAuthorities);
    // Redirects are followed by Qt here, unlike in fetchInto, because only the final headers
    // matter; this policy still forbids going from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(6000);
    // The reply may be destroyed while this coroutine is suspended, so it is held weakly and
    // tested again after the wait.
    QPointer<QNetworkReply> reply = client->head(request);
    auto done = Completer<bool>::create();
    QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done->complete(true); });
    // The transfer timeout above reacts to a stalled connection; this timer bounds the whole
    // request, so a server that trickles data cannot hold the answer back beyond 8 seconds.
    QTimer::singleShot(8000, reply, [done] { done->complete(false); });
    const bool finished = co_await done->future();
    if (!reply)
        co_return false;
    reply->deleteLater();
    if (!finished) {
        reply->abort();
        co_return false;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP reply arrived. A server that refuses HEAD is taken as not
    // direct rather than asked again with GET.
    if (!status.isValid() || status.toInt() == 405 || status.toInt() >= 400)
        co_return false;
    co_return looksInstallableFromHeaders(header(*reply, "content-disposition"), header(*reply, "content-type"));
}

// Performs one GET and writes the body to the file only for a 2xx status. The outcome is reported
// in the Hop, redirects included; only a cancel is thrown. The signal handlers refer to this
// frame's locals, so they must be disconnected before the frame ends.
QCoro::Task<UpdateInstaller::Hop> UpdateInstaller::fetchInto(QUrl url, QFile& file,
                                                             const std::function<void(double)>& onProgress,
                                                             const CancelToken& cancel) const
{
    std::unique_ptr<HttpClient> client = makeClient();
    QNetworkRequest request = requestFor(url, m_deps.extraAuthorities);
    request.setRawHeader("Accept", "*/*");
    // Qt must not follow redirects by itself: the caller checks each target and counts the hops.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_deps.receiveTimeoutMs);
    QNetworkReply* reply = client->get(request);
    auto done = Completer<bool>::create();
    // These flags record why the reply was aborted, since the reply's own error afterwards tells
    // only that it was aborted.
    bool cancelled = false;
    bool tooLarge = false;
    bool writeFailed = false;
    bool sideBodyTooLarge = false;
    qint64 sideBody = 0;
    qint64 received = 0;
    qint64 total = -1;
    auto okStatus = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    // Turns down an oversized body by its announced length, before reading it. The length may be
    // absent, so the readyRead handler counts the bytes as well.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!okStatus()) {
            if (length.isValid() && length.toLongLong() > kMaxSideBodyBytes) {
                sideBodyTooLarge = true;
                reply->abort();
            }
            return;
        }
        total = length.isValid() ? length.toLongLong() : -1;
        if (total > m_deps.maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        if (!okStatus()) {
            // A redirect's or error's body is not the package: it is dropped,
            // and one longer than any such page would be ends the download.
            sideBody += reply->skip(reply->bytesAvailable());
            if (sideBody > kMaxSideBodyBytes) {
                sideBodyTooLarge = true;
                reply->abort();
            }
            return;
        }
        const QByteArray bytes = reply->readAll();
        // Counted before writing, so the file never grows past the bound: exactly maxBytes is
        // accepted, one byte more aborts with that chunk unwritten.
        received += bytes.size();
        if (received > m_deps.maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (file.write(bytes) != bytes.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        // 50 of 200 announced bytes report 0.25; -1.0 stands for an unknown total.
        if (onProgress)
            onProgress(total > 0 ? double(received) / double(total) : -1.0);
    });
    // Queued: a cancel from the progress callback aborts the reply inside its
    // own readyRead; resuming there would end this frame, and the client with
    // the reply, before the toolkit has left the reply's signal.
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [done] { done->complete(true); }, Qt::QueuedConnection);
    cancel.whenCancelled(reply, [&cancelled, reply] {
        cancelled = true;
        reply->abort();
    });
    co_await done->future();
    // Nothing of it may reach this frame's locals after the wait.
    reply->disconnect();
    reply->deleteLater();
    // Tested first because the abort also leaves an error on the reply, which would otherwise be
    // reported as a failed download.
    if (cancelled)
        throw UpdateDownloadCancelled();
    Hop hop;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        hop.status = status.toInt();
    hop.location = header(*reply, "location");
    // The limits and the write failure come before reply->error(), which their aborts set too. An
    // ordinary redirect has no network error and ends as "HTTP 302"; the caller then looks at
    // status and location. Only an oversized side body is final, so its redirect is not followed.
    if (sideBodyTooLarge) {
        hop.error = QStringLiteral("reply body too large");
        hop.final = true;
    } else if (tooLarge)
        hop.error = QStringLiteral("package too large");
    else if (writeFailed)
        hop.error = file.errorString();
    else if (reply->error() != QNetworkReply::NoError)
        hop.error = reply->errorString();
    else if (!hop.status || *hop.status < 200 || *hop.status > 299)
        hop.error = QStringLiteral("HTTP %1").arg(hop.status.value_or(0));
    co_return hop;
}

// The arguments are taken by value because the coroutine outlives the call expression and reads
// them after suspending.
QCoro::Task<> UpdateInstaller::downloadAndInstall(QString url, std::optional<QString> expectedSha256,
                                                  std::function<void(double)> onProgress, CancelToken cancel) const
{
    const QUrl first(url);
    if (!first.isValid() || first.scheme().toLower() != QLatin1String("https"))
        throw UpdateInstallError(failed(QStringLiteral("insecure update URL scheme")));
    // Without the section's digest the package would run unchecked.
    const QString expected = expectedSha256.value_or(QString()).trimmed().toLower();
    // Checked before the folder or the network is touched. The digest was trimmed and lowercased
    // above, so the later comparison is a plain one.
    if (!isSha256Hex(expected))
        throw UpdateInstallError(failed(QStringLiteral("missing SHA-256")));

    QString refusal;
    const auto folder = UpdateDownloadFolder(m_deps.cacheBase).prepare(&refusal);
    if (!folder)
        throw UpdateInstallError(failed(refusal));
    // The name comes from the first address, so every hop writes to the same path whatever the
    // redirect targets are called.
    const QString path = *folder + u'/' + UpdateDownloadFolder::fileNameFor(first);
    m_lastPath = path;

    QUrl current = first;
    for (int hops = 0;; ++hops) {
        // A new file for each hop: createExclusive removes the earlier one, so nothing from a
        // previous reply can precede the package.
        auto file = UpdateDownloadFolder::createExclusive(path, &refusal);
        if (!file)
            throw UpdateInstallError(failed(refusal));
        Hop hop;
        try {
            hop = co_await fetchInto(current, *file, onProgress, cancel);
        } catch (...) {
            // The file is closed before its path is removed; the QFile has no name of its own to
            // remove it by.
            file.reset();
            QFile::remove(path);
            throw;
        }
        // QFile buffers writes, so a full disk may show only at the flush; success needs both.
        if (hop.error.isEmpty() && file->flush()) {
            file->close();
            break;
        }
        file.reset();
        QFile::remove(path);
        const auto next = hop.final ? std::nullopt : nextHttpsRedirect(current, hop.status, hop.location);
        // hops is 0 for the first address, so with a limit of 5 the redirects at hops 0 to 4 are
        // followed: six requests at most.
        if (next && hops < kMaxRedirects) {
            current = *next;
            continue;
        }
        if (!hop.final && hop.status && *hop.status >= 300 && *hop.status <= 399)
            throw UpdateInstallError(failed(QStringLiteral("insecure or too many redirects")));
        throw UpdateInstallError(failed(hop.error));
    }

    // The file is read back from disk, so the digest covers what was stored rather than what was
    // received. A file that cannot be opened or hashed counts as a mismatch.
    auto reading = UpdateDownloadFolder::openForReading(path);
    const std::optional<QString> digest = reading ? packageSha256(*reading) : std::nullopt;
    reading.reset();
    if (!digest || *digest != expected) {
        QFile::remove(path);
        throw UpdateInstallError(localizedText(msg::updChecksumMismatch));
    }

    // Read before the disconnect, after which it would no longer tell whether to reconnect.
    const bool wasConnected = m_deps.isConnected();
    const QString version = m_deps.versionText
        ? m_deps.versionText()
        : globalState().packageInfo().version + u'+' + globalState().packageInfo().buildNumber;
    // Awaited before the disconnect and the installer, so the marker is in place should the
    // process end during either.
    co_await m_deps.markResume(wasConnected, version);
    if (wasConnected) {
        // A failed disconnect is logged and the installation goes on; the settling pause is then
        // skipped.
        try {
            co_await m_deps.disconnect();
            auto pause = Completer<bool>::create();
            QTimer::singleShot(m_deps.settleAfterDisconnectMs, [pause] { pause->complete(true); });
            co_await pause->future();
        } catch (...) {
            logIgnoredFailure(u"update");
        }
    }
    // The mark names the address first asked for, not the redirect target. An extended attribute
    // leaves the content alone, so the checked digest still holds.
    const QByteArray origin = first.toString(QUrl::FullyEncoded).toUtf8();
    ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", origin.constData(), size_t(origin.size()),
               0);

    const InstallerLauncher::Outcome outcome = co_await InstallerLauncher(m_deps.launcher).launch(path);
    if (outcome.started)
        co_return;
    // The process keeps running after a failed start, so a connection taken down for the update is
    // restored. The checked package stays on disk.
    if (wasConnected)
        m_deps.reconnect();
    throw UpdateInstallError(localizedText(msg::updOpenInstallerFailed) + QStringLiteral(": ") + outcome.launcher);
}

} // namespace kestivo
