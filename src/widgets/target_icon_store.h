#pragma once

// The icons that subscriptions name by address: each http(s) address is
// downloaded once (at most 2 MiB) into the cache folder, under the SHA-256
// of the address, and served from there afterwards. Other addresses (files,
// resources, bare paths) are never read: the address comes from the
// subscription, not from us.

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

namespace kestivo {

class TargetIconStore : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;

    /// The store under the application's cache folder.
    static TargetIconStore& instance();
    explicit TargetIconStore(QString directory, QObject* parent = nullptr);

    /// Whether the address may be fetched at all.
    static bool fetchable(const QUrl& url);
    /// The cache file of an address (whether or not it is there).
    QString pathFor(const QString& address) const;
    /// The cache file when it is there, else empty; starts the download of a
    /// fetchable address that is not there yet (`ready` tells when it ends).
    QString fileFor(const QString& address);

    void setDirectoryForTesting(const QString& directory);

Q_SIGNALS:
    /// A download ended; `ok` when the file is now there.
    void ready(const QString& address, bool ok);

private:
    void fetch(const QString& address);

    QString m_directory;
    QNetworkAccessManager m_network;
    QHash<QString, QNetworkReply*> m_pending;
};

} // namespace kestivo
