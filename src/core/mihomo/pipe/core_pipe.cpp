/*
 * Connects to the core's Unix-domain socket and looks after the directory and names of such
 * sockets. openCorePipe and corePipeOpener create streams that connect, check who is at the other
 * end and report failures as CorePipeError. newCorePipeName and removeStaleSockets share one name
 * format, by which leftovers of ended processes are recognised.
 */
#include "core/mihomo/pipe/core_pipe.h"

#include "core/mihomo/socket_byte_stream.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestivo {

namespace {

constexpr int kOpenAttempts = 3;
constexpr int kBusyWaitMs = 1000;

// Folds Qt's socket errors into errno values, which kindOf later turns into text. EAGAIN matters
// most, as it is the one code that onError retries.
int errnoOf(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::ServerNotFoundError:
        return ENOENT;
    case QLocalSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QLocalSocket::SocketAccessError:
        return EACCES;
    case QLocalSocket::SocketResourceError:
    case QLocalSocket::SocketTimeoutError:
        return EAGAIN;
    default:
        return EIO;
    }
}

// The directory already keeps other users out; the peer check also refuses a
// socket that someone else managed to put in place of the core's.
bool peerIsTrusted(qintptr descriptor)
{
    // The kernel supplies these credentials, not the peer. Only this process's effective user and
    // root are accepted, and a failed query counts as a refusal.
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

// One request over one local connection. Until m_connected is set, errors belong to the "open"
// stage and may be retried; after that they mean either a failed write or the end of the stream.
class LocalSocketStream final : public SocketByteStream {
public:
    LocalSocketStream(QString path, QByteArray request)
        : SocketByteStream(std::move(request))
        , m_path(std::move(path))
    { }

protected:
    void open() override
    {
        auto* socket = new QLocalSocket();
        m_socket = socket;
        attach(socket);
        QObject::connect(socket, &QLocalSocket::connected, socket, [this] {
            // Checked before connected() is called; a refused peer ends the stream as
            // "pipe_open_access_denied".
            if (!peerIsTrusted(m_socket->socketDescriptor())) {
                fail(std::make_exception_ptr(CorePipeError(QStringLiteral("open"), EACCES)));
                return;
            }
            m_connected = true;
            connected();
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { closed(); });
        QObject::connect(socket, &QLocalSocket::errorOccurred, socket,
                         [this](QLocalSocket::LocalSocketError error) { onError(error); });
        // Counted, and the signals connected, before connecting, because connectToServer can
        // report its result before it returns and onError reads m_attempts.
        ++m_attempts;
        socket->connectToServer(m_path, QIODevice::ReadWrite);
    }

private:
    void onError(QLocalSocket::LocalSocketError error)
    {
        if (isDone())
            return;
        // Once no request is pending, an error after connecting just ends the stream, as a close
        // by the peer does.
        if (error == QLocalSocket::PeerClosedError || (m_connected && !requestPending())) {
            closed();
            return;
        }
        const int code = errnoOf(error);
        if (m_connected) {
            fail(std::make_exception_ptr(CorePipeError(QStringLiteral("write"), code)));
            return;
        }
        // The first attempt was counted in open(), so a busy socket is tried at about 0, 1 and 2
        // seconds; the third failure gives "pipe_open_busy". The timer has the socket as its
        // context and does not fire once that is destroyed.
        if (code == EAGAIN && m_attempts < kOpenAttempts) {
            QTimer::singleShot(kBusyWaitMs, m_socket, [this] {
                if (!isDone())
                    m_socket->connectToServer(m_path);
            });
            ++m_attempts;
            return;
        }
        fail(std::make_exception_ptr(CorePipeError(QStringLiteral("open"), code)));
    }

    QString m_path;
    QLocalSocket* m_socket = nullptr;
    int m_attempts = 0;
    bool m_connected = false;
};

} // namespace

namespace {
QString kindOf(int code)
{
    switch (code) {
    // A socket file with nobody listening refuses the connection, which for callers is the same as
    // no file.
    case ENOENT:
    case ECONNREFUSED:
        return QStringLiteral("not_found");
    case EACCES:
    case EPERM:
        return QStringLiteral("access_denied");
    case EAGAIN:
        return QStringLiteral("busy");
    default:
        return QStringLiteral("errno_") + QString::number(code);
    }
}
} // namespace

// The base class is initialised first, so stage is read for the message before it is moved into
// m_stage.
CorePipeError::CorePipeError(QString stage, int code)
    : std::runtime_error(("pipe_" + stage + "_" + kindOf(code)).toStdString())
    , m_stage(std::move(stage))
    , m_code(code)
{ }

QString CorePipeError::kind() const
{
    return kindOf(m_code);
}

QString CorePipeError::toString() const
{
    return QStringLiteral("pipe_") + m_stage + QLatin1Char('_') + kind();
}

std::unique_ptr<ByteStream> openCorePipe(const QString& path, const QByteArray& request)
{
    return std::make_unique<LocalSocketStream>(path, request);
}

// The path is captured by value, and each call of the opener makes a new stream.
ByteStreamOpener corePipeOpener(const QString& path)
{
    return [path](const QByteArray& request) { return openCorePipe(path, request); };
}

// The name must keep matching the pattern in removeStaleSockets: process id, dash, eight
// lower-case hex digits, as in "zuvocore-4242-0a3f91c7". The mask keeps each random value to one
// digit.
QString newCorePipeName(const QString& directory, qint64 pid, const std::function<int()>& randomBelow16)
{
    QString digits;
    for (int i = 0; i < 8; ++i)
        digits += QString::number(randomBelow16() & 0xf, 16);
    return directory + QStringLiteral("/zuvocore-") + QString::number(pid) + QLatin1Char('-') + digits;
}

bool fitsSocketAddress(const QString& path)
{
    // Counts encoded bytes, not characters, and leaves one byte for the terminating null: with the
    // 108 bytes of Linux, at most 107 fit.
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

std::optional<QString> CorePipeDirectory::ensure()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return std::nullopt;
    return ensureAt(runtime + QStringLiteral("/kestivo"));
}

// Creates the directory, or accepts an existing one, and returns its path only if it is a real
// directory of this user with mode 0700. The parent must already exist.
std::optional<QString> CorePipeDirectory::ensureAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info { };
    // lstat does not follow links, so a symbolic link is refused. This comes before chmod, which
    // would follow one.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

void CorePipeDirectory::removeSocket(const QString& path)
{
    // Anything but a socket, including a link to one, is left in place.
    const QByteArray native = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(native.constData());
}

int CorePipeDirectory::removeStaleSockets(const QString& directory)
{
    static const QRegularExpression name(QStringLiteral("^zuvocore-(\\d+)-[0-9a-f]{8}$"));
    int removed = 0;
    // Sockets are listed only with the System filter.
    const QStringList entries = QDir(directory).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const auto match = name.match(entry);
        if (!match.hasMatch())
            continue;
        // A socket is stale only if kill with signal 0 reports ESRCH for the process in its name.
        // Zero is excluded because kill would then address the caller's own process group. If the
        // id has been reused, the socket stays.
        bool ok = false;
        const qint64 owner = match.captured(1).toLongLong(&ok);
        // A process that exists but is not ours (EPERM) still owns its name.
        if (!ok || owner <= 0 || ::kill(pid_t(owner), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray native = QFile::encodeName(directory + QLatin1Char('/') + entry);
        struct stat info { };
        if (::lstat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid()
            && ::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kestivo
