/*
 * Resolves the helper's port, service name, key and expected core digest, and checks the files
 * these values are compared with. A resolver looks at its sources in a set order each time it is
 * called and keeps no result. The readers open a file first and judge it through the descriptor
 * they then read from, so replacing the path in between does not change which file is used.
 * checkHomeProof() compares a home's key file with the key, and checkCorePath() ties the core to
 * the helper's directory and to expectedCoreHash(). Failures come back as an empty optional or as
 * error text.
 */
#include "service/helper_settings.h"

#include "helper_protocol/helper_protocol.h"
#include "service/unique_fd.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo::helper {

namespace {

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the input an error, where a stateful
    // decoder would keep it for the next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy and the bytes are converted on assignment to the QString, so
    // hasError() may only be asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

/// An environment variable that is set and valid UTF-8.
std::optional<QString> environmentText(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return decodeUtf8Strict(qgetenv(name));
}

// Takes ASCII digits with an optional leading plus sign. "+07890" loses its sign, has five
// characters left and gives 7890, while "007890" is refused for its length.
std::optional<quint16> parsePort(const QString& candidate)
{
    QString text = trimmedText(candidate);
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    // Five digits give at most 99999, so value cannot overflow in the loop and the range check
    // below sees the true number.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    uint value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + uint(c.unicode() - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

/// Lower-case hex SHA-256 of what fd reads to its end; empty on a read error.
QString sha256OfFd(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read() before it has delivered anything; that is no error, and
        // the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

/// A key file counts only while nobody but root (or this process's own
/// user) can read or change it.
std::optional<QString> readPrivateKeyFile(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting when the path names a pipe without a writer. A
    // symbolic link is followed, and the checks below apply to the file it leads to.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info { };
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The mask 077 covers all rights of group and others: mode 0600 passes, while 0640 leaves 040
    // and is refused.
    if ((info.st_uid != 0 && info.st_uid != ::geteuid()) || (info.st_mode & 077) != 0)
        return std::nullopt;
    return readUtf8Fd(fd.get(), 64 * 1024);
}

QString systemError(int error)
{
    return qt_error_string(error);
}

} // namespace

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

// The limit is checked after each chunk, so content never grows past maxBytes by more than one
// buffer, and a file of exactly maxBytes is accepted. On a non-blocking descriptor, a read that
// would have to wait counts as a failure.
std::optional<QString> readUtf8Fd(int fd, qint64 maxBytes)
{
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        content.append(buffer, got);
        if (content.size() > maxBytes)
            return std::nullopt;
    }
    return decodeUtf8Strict(content);
}

// nofollow concerns the last path component only; links in the directories before it are still
// followed. Directories are refused in any case, pipes and devices only with regularOnly.
std::optional<QString> readUtf8File(const QString& path, qint64 maxBytes, bool nofollow, bool regularOnly)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (nofollow ? O_NOFOLLOW : 0);
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), flags));
    if (!fd.valid())
        return std::nullopt;
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode)))
        return std::nullopt;
    return readUtf8Fd(fd.get(), maxBytes);
}

// Collects the differing bits of all byte pairs with OR, so the running time does not tell where
// the first difference is. 'a' against 'c' adds 0x02, and no later pair can clear it. Inputs of
// different length return at once, which does reveal the length.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // volatile forces every load and store, so the compiler cannot end the loop once the result is
    // known.
    volatile unsigned char accumulator = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        accumulator = accumulator | static_cast<unsigned char>(a[i] ^ b[i]);
    return accumulator == 0;
}

FileDigest fileSha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { {}, file.errorString() };
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[4096];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0)
            return { {}, file.errorString() };
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    return { QString::fromLatin1(hash.result().toHex()), {} };
}

HelperSettings::HelperSettings(QStringList arguments)
    : m_arguments(std::move(arguments))
{ }

// The bound i + 1 leaves out a flag in last place, which has no value. Whatever follows the flag
// is returned unchecked: "--port --service-name x" yields "--service-name" for --port.
std::optional<QString> HelperSettings::commandLineFlag(const QString& flag) const
{
    for (qsizetype i = 0; i + 1 < m_arguments.size(); ++i) {
        if (m_arguments[i] == flag)
            return m_arguments[i + 1];
    }
    return std::nullopt;
}

// A value that parsePort() refuses counts as not given: "--port 99999" with ZUVI_HELPER_PORT set
// to 7000 gives 7000.
quint16 HelperSettings::resolvePort() const
{
    if (const auto flag = commandLineFlag(QStringLiteral("--port"))) {
        if (const auto port = parsePort(*flag))
            return *port;
    }
    if (const auto variable = environmentText("ZUVI_HELPER_PORT")) {
        if (const auto port = parsePort(*variable))
            return *port;
    }
    return kDefaultHelperPort;
}

QString HelperSettings::resolveServiceName() const
{
    const QString name = trimmedText(commandLineFlag(QStringLiteral("--service-name")).value_or(QString()));
    return name.isEmpty() ? QString::fromLatin1(kDefaultServiceName) : name;
}

// The order is a non-blank AUTH, the key file, TOKEN, then the compiled-in key. AUTH and the
// file's text are trimmed, TOKEN is taken as it is.
QString HelperSettings::resolveAuthKey() const
{
    const auto auth = environmentText("AUTH");
    if (auth && !trimmedText(*auth).isEmpty())
        return trimmedText(*auth);
    // Once --auth-file is given, its result is final: a file that is missing or open to others
    // gives an empty key and does not fall back to TOKEN or the compiled-in key.
    if (const auto file = commandLineFlag(QStringLiteral("--auth-file")))
        return trimmedText(readPrivateKeyFile(*file).value_or(QString()));
    // AUTH was set but blank, which means no key, not the next source.
    if (auth)
        return {};
    const auto token = environmentText("TOKEN");
    if (token && !token->isEmpty())
        return *token;
    return builtDefaultKey();
}

// TOKEN serves here as the digest and in resolveAuthKey() as a key. checkCorePath() compares it
// with lower-case hex, so upper-case digits never match.
QString HelperSettings::expectedCoreHash() const
{
    const auto token = environmentText("TOKEN");
    if (token && !token->isEmpty())
        return *token;
    return builtCoreDigest();
}

QString HelperSettings::builtCoreDigest()
{
    return QString::fromLatin1(helper_protocol::kBuiltCoreDigest);
}

QString HelperSettings::builtDefaultKey()
{
    return QString::fromLatin1(helper_protocol::kBuiltDefaultKey);
}

QString checkHomeProof(int homeFd, const QString& key)
{
    // Opening relative to homeFd ties the proof to the directory the caller already holds, even if
    // its path is renamed meanwhile. O_NOFOLLOW makes a linked proof fail to open, so it is
    // reported as absent.
    const UniqueFd proof(::openat(homeFd, helper_protocol::kHomeProofFileName,
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info { };
    if (!proof.valid() || ::fstat(proof.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return QStringLiteral("-d outside data dir (no .helper_auth)");
    // The key proves the home only while nobody but its owner can read or
    // change it.
    struct stat home { };
    // For a home owned by user 1000, the proof must belong to 1000 or root. Mode 0600 passes; 0644
    // leaves 044 under the mask and is refused.
    if (::fstat(homeFd, &home) != 0 || (info.st_uid != home.st_uid && info.st_uid != 0) || (info.st_mode & 077) != 0)
        return QStringLiteral("-d outside data dir (.helper_auth is open to other users)");
    // A key file is tiny; anything that is not a small regular file holds no key.
    const QString text
        = S_ISREG(info.st_mode) ? trimmedText(readUtf8Fd(proof.get(), 4096).value_or(QString())) : QString();
    if (!constantTimeEquals(text.toUtf8(), key.toUtf8()))
        return QStringLiteral("-d outside data dir (.helper_auth mismatch)");
    return {};
}

ExecutablePath currentExecutable()
{
    char buffer[PATH_MAX + 1];
    // readlink() writes no terminating zero, so only length says where the path ends. If the
    // running file has been unlinked, Linux appends " (deleted)" to this text, and canonicalPath()
    // then normally finds no such file.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length < 0)
        return { {}, systemError(errno) };
    return { QFile::decodeName(QByteArray(buffer, length)), {} };
}

CanonicalPath canonicalPath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return { {}, {}, systemError(errno) };
    // realpath() allocated the buffer with malloc(); the bytes are copied before it is freed.
    const QByteArray bytes(resolved);
    std::free(resolved);
    // A path that is not UTF-8 keeps its bytes in native; callers that need
    // text refuse it explicitly.
    return { bytes, QString::fromUtf8(bytes), {} };
}

namespace {

CorePathCheck refusedCore(const QString& text)
{
    CorePathCheck check;
    check.error = text;
    return check;
}

} // namespace

// Resolves both paths, compares their directories, then opens the core once and takes the digest
// from that descriptor. An empty helperExecutable stands for the running program.
CorePathCheck checkCorePath(const QString& corePath, const HelperSettings& settings, const QString& helperExecutable)
{
    QString helper = helperExecutable;
    if (helper.isEmpty()) {
        const auto self = currentExecutable();
        if (!self.error.isEmpty())
            return refusedCore(QStringLiteral("cannot locate helper executable: ") + self.error);
        helper = self.path;
    }
    const auto core = canonicalPath(corePath);
    if (!core.ok())
        return refusedCore(QStringLiteral("core path cannot be resolved: ") + core.error);
    const auto helperCanonical = canonicalPath(helper);
    if (!helperCanonical.ok())
        return refusedCore(QStringLiteral("helper path cannot be resolved: ") + helperCanonical.error);

    const QString helperDir = QFileInfo(helperCanonical.path).path();
    const QString coreDir = QFileInfo(core.path).path();
    // The directories must be equal, not nested: a helper in /opt/app accepts /opt/app/core but
    // not /opt/app/sub/core. "/" is refused by name because its parent is again "/".
    if (core.path == QStringLiteral("/") || helperCanonical.path == QStringLiteral("/") || coreDir != helperDir) {
        return refusedCore(QStringLiteral("core must be in the helper's own directory (") + helperDir
                           + QStringLiteral("), got ") + core.path);
    }

    // File calls use the kernel's bytes. The text form replaces invalid UTF-8 and could then name
    // a different file.
    const QByteArray& nativeCore = core.native;
    struct stat info { };
    // The path is already resolved, so a link found here was put in place after canonicalPath()
    // ran.
    if (::lstat(nativeCore.constData(), &info) != 0)
        return refusedCore(QStringLiteral("core path cannot be read: ") + systemError(errno));
    if (S_ISLNK(info.st_mode))
        return refusedCore(QStringLiteral("core path is a symlink: ") + core.path);
    if (!S_ISREG(info.st_mode))
        return refusedCore(QStringLiteral("core path is not a file: ") + core.path);
    if (!decodeUtf8Strict(nativeCore))
        return refusedCore(QStringLiteral("core path is not valid UTF-8"));

    // The path may change again after lstat(), so O_NOFOLLOW and the second type check repeat the
    // test on the file really opened.
    UniqueFd executable(::open(nativeCore.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened { };
    if (!executable.valid() || ::fstat(executable.get(), &opened) != 0)
        return refusedCore(QStringLiteral("core path cannot be read: ") + systemError(errno));
    if (!S_ISREG(opened.st_mode))
        return refusedCore(QStringLiteral("core path is not a file: ") + core.path);
    // Hashing leaves the descriptor's offset at the end of the file; whoever reads from it later
    // has to seek back first.
    const QString digest = sha256OfFd(executable.get());
    const QString expected = settings.expectedCoreHash();
    if (digest.toUtf8() != expected.toUtf8()) {
        return refusedCore(
            QStringLiteral("The SHA256 hash of the program requesting execution is: ") + digest
            + QStringLiteral(". The helper program only allows execution of applications with the SHA256 "
                             "hash: ")
            + expected + QLatin1Char('.'));
    }
    // The result takes over the descriptor, which keeps the hashed file open after this function
    // returns.
    return { core.path, {}, std::move(executable) };
}

} // namespace kestivo::helper
