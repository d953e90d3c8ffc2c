/*
 * Prepares a private folder for downloaded packages, derives file names from URLs, and opens files
 * without following a symbolic link in the last path component. prepare picks a base folder and
 * has ensurePrivateDir secure two levels below it. Failures come back as an empty result; prepare
 * and createExclusive can also give the reason through refusal.
 */
#include "updates/update_download_folder.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

/// Makes one folder level (0700) when missing; the existing one must be a
/// real folder of this user, and is narrowed to 0700.
bool ensurePrivateDir(const QString& path, QString* refusal)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure here; the checks below judge it just like a folder made now.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *refusal = path + QStringLiteral(": ") + errnoText();
        return false;
    }
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0) {
        *refusal = path + QStringLiteral(": ") + errnoText();
        return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        *refusal = path + QStringLiteral(": not a folder");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *refusal = path + QStringLiteral(": belongs to another user");
        return false;
    }
    // The mask includes the setuid, setgid and sticky bits, so a folder with mode 02700 is changed
    // as well.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        *refusal = path + QStringLiteral(": ") + errnoText();
        return false;
    }
    return true;
}

} // namespace

UpdateDownloadFolder::UpdateDownloadFolder(QString base)
    : m_base(std::move(base))
{ }

std::optional<QString> UpdateDownloadFolder::prepare(QString* refusal) const
{
    QString base = m_base;
    if (base.isEmpty())
        base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative base is dropped like an empty one, since it would depend on the working
    // directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    // If this fails, the mkdir of the product folder fails too and supplies the refusal.
    QDir().mkpath(base);
    QString ignored;
    QString* why = refusal ? refusal : &ignored;
    const QString product = QDir::cleanPath(base + QStringLiteral("/kestivo"));
    const QString folder = product + QStringLiteral("/updates");
    // The outer level comes first because mkdir makes a single level.
    if (!ensurePrivateDir(product, why) || !ensurePrivateDir(folder, why))
        return std::nullopt;
    return folder;
}

QString UpdateDownloadFolder::fileNameFor(const QUrl& url)
{
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // The segment is cut before decoding, so an encoded slash does not split it: a%2Fb.deb decodes
    // to a/b.deb and the filter leaves ab.deb.
    const QString segment = encodedPath.mid(encodedPath.lastIndexOf(u'/') + 1);
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    QString name;
    for (const QChar c : decoded) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        name.append(c);
    }
    // This must follow the filter, because dropping a character can join two dots: "./.a" becomes
    // "..a" and then "_a".
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    while (name.startsWith(u'.') || name.startsWith(u'-'))
        name.remove(0, 1);
    if (name.size() > kMaxNameLength)
        name = name.right(kMaxNameLength); // keeps the extension that tells the package's kind
    if (name.trimmed().isEmpty())
        name = QStringLiteral("package");
    return QStringLiteral("update_") + name;
}

std::unique_ptr<QFile> UpdateDownloadFolder::createExclusive(const QString& path, QString* refusal)
{
    const QByteArray native = QFile::encodeName(path);
    // unlink removes a link itself, not the file it points to. O_EXCL then makes open fail if
    // something has taken the name again in between.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        // A leftover that cannot go must not be written through.
        if (refusal)
            *refusal = errnoText();
        return nullptr;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (refusal)
            *refusal = errnoText();
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    // Once this succeeds the QFile closes the descriptor; on failure it is closed by hand.
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (refusal)
            *refusal = file->errorString();
        return nullptr;
    }
    return file;
}

std::unique_ptr<QFile> UpdateDownloadFolder::openForReading(const QString& path)
{
    // A symbolic link at the end of the path makes open fail, so it gives null just as a missing
    // file does.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace kestivo
