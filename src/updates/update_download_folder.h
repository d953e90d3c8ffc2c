#pragma once

// Where update packages are downloaded: a folder only this user can enter
// ("$XDG_CACHE_HOME/kestivo/updates", 0700), refused when it is a symbolic
// link or belongs to someone else, and files in it created exclusively
// (never following a link another process planted), owner-only, under a
// name made from the address that cannot leave the folder.

#include <QFile>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestivo {

class UpdateDownloadFolder {
public:
    static constexpr qsizetype kMaxNameLength = 120;

    /// base: the cache folder; empty means $XDG_CACHE_HOME, else ~/.cache.
    explicit UpdateDownloadFolder(QString base = {});

    /// The folder, made when missing; none with the reason when it cannot
    /// be used safely.
    std::optional<QString> prepare(QString* refusal) const;
    /// "update_" + the last segment of the address's path, percent-decoded
    /// and stripped of separators, "..", control characters and leading
    /// dots, bounded; "update_package" when nothing is left.
    static QString fileNameFor(const QUrl& url);
    /// Removes an earlier file of that name, then creates it exclusively
    /// (0600, no link followed) for writing; null with the reason when it
    /// cannot. The file opened on a descriptor has no name: remove it by
    /// its path.
    static std::unique_ptr<QFile> createExclusive(const QString& path, QString* refusal);
    /// Opens the file for reading without following a link; null when it
    /// cannot.
    static std::unique_ptr<QFile> openForReading(const QString& path);

private:
    QString m_base;
};

} // namespace kestivo
