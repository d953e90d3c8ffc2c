/*
 * Keeps downloaded icons on disk and fetches those still missing. A lookup answers at once, with a
 * path or an empty string; in the second case a fetchable address starts a download on the event
 * loop, whose end is signalled. The table of running replies holds an address to one download at a
 * time. The file's existence is the whole cache record, so a failed download is tried again at the
 * next lookup.
 */
#include "widgets/target_icon_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

namespace kestivo {

TargetIconStore& TargetIconStore::instance()
{
    static TargetIconStore store(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                 + QStringLiteral("/target_icons"));
    return store;
}

TargetIconStore::TargetIconStore(QString directory, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
{
    // A redirect may not leave http(s) or step down from https.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool TargetIconStore::fetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString TargetIconStore::pathFor(const QString& address) const
{
    const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_directory + u'/' + QString::fromLatin1(hash);
}

QString TargetIconStore::fileFor(const QString& address)
{
    if (!fetchable(QUrl(address)))
        return {};
    const QString path = pathFor(address);
    if (QFileInfo(path).isFile())
        return path;
    fetch(address);
    return {};
}

void TargetIconStore::setDirectoryForTesting(const QString& directory)
{
    m_directory = directory;
}

void TargetIconStore::fetch(const QString& address)
{
    if (m_pending.contains(address))
        return;
    QNetworkRequest request { QUrl(address) };
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network.get(request);
    m_pending.insert(address, reply);

    const auto tooLarge = [reply] {
        // A missing length header reads as 0, so the buffered bytes are checked as well. Nothing
        // reads from the reply before it finishes, which makes that count the whole body so far.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        return announced > maxBytes || reply->bytesAvailable() > maxBytes;
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    // An abort ends here too, with an error set, so an oversized reply is reported with ok false.
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] {
        reply->deleteLater();
        m_pending.remove(address);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool ok = false;
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            // One byte over the limit is asked for, so an overlong body shows in the size check.
            const QByteArray body = reply->read(maxBytes + 1);
            if (body.size() <= maxBytes && !body.isEmpty() && QDir().mkpath(m_directory)) {
                // The file takes its final name at commit, so a lookup does not find a
                // half-written icon.
                QSaveFile file(pathFor(address));
                ok = file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
            }
        }
        Q_EMIT ready(address, ok);
    });
}

} // namespace kestivo
