#pragma once

// Where the helper takes its port, its key and the digest of the core it may
// run from: the command line, the environment and the key file. Nothing is
// cached, so a key file rewritten on disk counts from the next request on.
//
// AUTH and TOKEN are overrides for tests; the installed unit never sets them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "helper_protocol/helper_protocol.h"
#include "service/unique_fd.h"

#include <cstdint>
#include <optional>

namespace kestivo::helper {

inline constexpr quint16 kDefaultHelperPort = helper_protocol::kDefaultPort;
inline constexpr auto kDefaultServiceName = "ZuviHelperService";

/// Trims Unicode white space at both ends.
QString trimmedText(const QString& text);

/// Reads a whole file as UTF-8 (at most maxBytes; larger files fail).
/// nofollow refuses a final symbolic link. Returns nothing on any failure,
/// also for text that is not valid UTF-8.
std::optional<QString> readUtf8File(const QString& path, qint64 maxBytes, bool nofollow = false,
                                    bool regularOnly = false);
/// The same for an open descriptor, read from where it stands.
std::optional<QString> readUtf8Fd(int fd, qint64 maxBytes);

/// True when a and b are equal, comparing equal-length inputs over their
/// whole length without stopping early.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

/// Lower-case hex SHA-256 of a file's content, or the I/O error text.
struct FileDigest {
    QString hex;
    QString error;
};
FileDigest fileSha256Hex(const QString& path);

class HelperSettings {
public:
    /// arguments: the process's argument vector, program name first.
    explicit HelperSettings(QStringList arguments);

    /// The argument after the first occurrence of flag, if any.
    std::optional<QString> commandLineFlag(const QString& flag) const;

    quint16 resolvePort() const;
    QString resolveServiceName() const;
    /// The key every request must present; empty when none is available.
    QString resolveAuthKey() const;
    /// The digest /ping answers and the core must have.
    QString expectedCoreHash() const;

    /// The compiled-in values (64 lower-case hex, or empty).
    static QString builtCoreDigest();
    static QString builtDefaultKey();

private:
    QStringList m_arguments;
};

/// Checks that .helper_auth in the open home directory is a regular file
/// (not a link), private to the home's owner, whose trimmed text equals key.
/// Returns an empty text on success, else the refusal.
QString checkHomeProof(int homeFd, const QString& key);

/// The core integrity check: returns the canonical core path, or the
/// refusal text in error.
struct CorePathCheck {
    QString canonicalPath;
    QString error;
    /// The core opened for reading: its digest was taken from this
    /// descriptor, and this is what is started.
    UniqueFd executable;
    bool ok() const { return error.isEmpty(); }
};
CorePathCheck checkCorePath(const QString& corePath, const HelperSettings& settings,
                            const QString& helperExecutable = QString());

/// The running executable's path (/proc/self/exe), or the error text.
struct ExecutablePath {
    QString path;
    QString error;
};
ExecutablePath currentExecutable();

/// realpath(3) as text, or the system's error text.
struct CanonicalPath {
    QByteArray native; ///< the path's bytes as the kernel gave them
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
CanonicalPath canonicalPath(const QString& path);

} // namespace kestivo::helper
