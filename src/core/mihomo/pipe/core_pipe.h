#pragma once

// The core's private control socket: a Unix-domain socket named
// "zuvocore-<pid>-<8 hex>" inside a directory only this user can enter, which
// plays the part of the per-launch named pipe. One exchange carries one
// request and its reply; a peer that is neither this user nor root is refused.

#include "core/mihomo/byte_stream.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kestivo {

/// The failure of one exchange on the core socket: the stage ("open" or
/// "write") and the system error number.
class CorePipeError : public std::runtime_error {
public:
    CorePipeError(QString stage, int code);
    const QString& stage() const { return m_stage; }
    int code() const { return m_code; }
    /// "not_found" (no such socket, or nobody listening), "access_denied",
    /// "busy", else "errno_" + code.
    QString kind() const;
    /// "pipe_" + stage + "_" + kind.
    QString toString() const;

private:
    QString m_stage;
    int m_code;
};

/// Opens the socket at path and carries the request bytes; the reply arrives
/// in blocks of at most 64 KiB. A failure is one CorePipeError; a close by the
/// peer simply ends the stream.
std::unique_ptr<ByteStream> openCorePipe(const QString& path, const QByteArray& request);

/// A ByteStreamOpener bound to a socket path.
ByteStreamOpener corePipeOpener(const QString& path);

/// The socket path for one launch: directory + "/zuvocore-" + pid + "-" +
/// 8 lower-case hex digits drawn from randomBelow16.
QString newCorePipeName(const QString& directory, qint64 pid, const std::function<int()>& randomBelow16);

/// Whether path fits a Unix-domain socket address (at most 107 bytes on
/// Linux); a longer one cannot be bound or connected to.
bool fitsSocketAddress(const QString& path);

/// The private directory for the core's sockets.
class CorePipeDirectory {
public:
    /// <runtime dir>/kestivo, created with mode 0700 when missing. Absent when
    /// it cannot be made private: not a directory, a symbolic link, owned by
    /// someone else, or its mode cannot be narrowed to 0700. Without it the
    /// launch keeps to loopback TCP.
    static std::optional<QString> ensure();
    /// The same checks for a given path (creating it when missing).
    static std::optional<QString> ensureAt(const QString& path);
    /// Removes the core sockets ("zuvocore-<pid>-<8 hex>") in directory whose
    /// owning client process is gone, as cores that died without a clean
    /// stop leave them. Only sockets are touched. Answers the number removed.
    static int removeStaleSockets(const QString& directory);
    /// Removes the socket at path, when it is one (a core that died leaves
    /// it behind).
    static void removeSocket(const QString& path);
};

} // namespace kestivo
