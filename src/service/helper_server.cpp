/*
 * Serves the HTTP API on a loopback TCP socket from one event loop and a pool of workers. A
 * listener, opened here or handed over, goes through serve, whose notifier triggers acceptBurst;
 * each accepted descriptor is counted against a total and a per-user limit and then owned by a
 * Connection. Sockets, states and counts are touched only on the event loop's thread; a worker
 * runs just the API call and posts the reply back to that thread.
 */
#include "service/helper_server.h"

#include "service/loopback_peer.h"

#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestivo::helper {

namespace {

/// What the connection takes from its socket at once; Qt reads no further
/// ahead than this while a request is served, so the rest waits in the
/// kernel, not in our memory.
constexpr qint64 kReadChunk = HttpRequestReader::kMaxHeaderBytes + HttpRequestReader::kMaxBodyBytes + 4;

} // namespace

// Handles one request at a time: Reading, Working, Writing, then Reading again for a kept
// connection or Closing. The deadline runs while reading and writing but not while a worker is
// busy, so a slow start of the core is not cut off.
class HelperServer::Connection : public QObject {
public:
    Connection(HelperServer& server, QTcpSocket* socket, qint64 user)
        : QObject(&server)
        , m_server(server)
        , m_socket(socket)
        , m_user(user)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadChunk);
        m_deadline.setSingleShot(true);
        // abort can itself emit disconnected and so call finish first; the second call then does
        // nothing.
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            m_socket->abort();
            finish();
        });
        // Data arriving in another state stays unread; replyWritten calls readRequest itself,
        // since no new signal need come for it.
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            if (m_state == State::Reading)
                readRequest();
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_state == State::Writing && m_socket->bytesToWrite() == 0)
                replyWritten();
        });
        // While a worker still holds the pointer the connection may only be marked; the worker's
        // queued call finishes it.
        connect(m_socket, &QTcpSocket::disconnected, this, [this] {
            if (m_state == State::Working)
                m_peerGone = true;
            else
                finish();
        });
        m_deadline.start(kIdleMs);
        readRequest();
    }

    // Returns the place that incomingConnection counted just before construction.
    ~Connection() override { m_server.release(m_user); }

private:
    enum class State { Reading, Working, Writing, Closing };

    // Asks the reader before the socket, because after a reply it may already hold bytes of the
    // next request.
    void readRequest()
    {
        for (;;) {
            HttpRequest request;
            const auto status = m_reader.next(request);
            if (status == HttpRequestReader::Status::NeedMore) {
                if (m_socket->bytesAvailable() <= 0)
                    return;
                if (!m_begun) {
                    // The whole request must follow its first byte soon:
                    // trickling bytes does not buy a connection more.
                    m_begun = true;
                    m_deadline.start(kRequestMs);
                }
                m_reader.append(m_socket->read(kReadChunk));
                continue;
            }
            m_begun = false;
            m_deadline.stop();
            if (status == HttpRequestReader::Status::Invalid) {
                HttpResponse refusal;
                refusal.status = 400;
                // After a malformed request the start of the next one is unknown, so the
                // connection is not kept.
                send(refusal.serialize(false), false);
                return;
            }
            dispatch(std::move(request));
            return;
        }
    }

    void dispatch(HttpRequest request)
    {
        m_state = State::Working;
        if (m_user >= 0)
            request.peerUid = uid_t(m_user);
        // The worker owns its request and shares the API object; it uses the connection only as
        // the target of the queued call, never its socket.
        m_server.m_pool.start([api = m_server.m_api, request = std::move(request), connection = this] {
            const bool keepAlive = request.keepAlive();
            QByteArray reply = api->handle(request).serialize(keepAlive);
            // The connection waits for this call: it is never deleted while
            // a worker holds it, and the server waits for its workers.
            QMetaObject::invokeMethod(
                connection,
                [connection, reply = std::move(reply), keepAlive] {
                    if (connection->m_peerGone)
                        connection->finish();
                    else
                        connection->send(reply, keepAlive);
                },
                Qt::QueuedConnection);
        });
    }

    void send(const QByteArray& reply, bool keepAlive)
    {
        m_state = State::Writing;
        m_keepAlive = keepAlive;
        // One deadline covers the whole reply; partial progress does not extend it.
        m_deadline.start(kIdleMs);
        m_socket->write(reply);
        // If nothing is pending, as when the socket no longer accepts the write, no bytesWritten
        // signal would move the state on.
        if (m_socket->bytesToWrite() == 0)
            replyWritten();
    }

    void replyWritten()
    {
        m_deadline.stop();
        if (!m_keepAlive) {
            m_state = State::Closing;
            m_socket->disconnectFromHost();
            // A socket already unconnected emits no further disconnected signal, so finish has to
            // be called here.
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                finish();
            return;
        }
        m_state = State::Reading;
        m_deadline.start(kIdleMs);
        readRequest();
    }

    // Can be reached from several signals for one connection. Deletion is deferred because the
    // socket or timer emitting the current signal is a member or child of this object.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_deadline.stop();
        deleteLater();
    }

    HelperServer& m_server;
    QTcpSocket* m_socket;
    const qint64 m_user;
    HttpRequestReader m_reader;
    QTimer m_deadline;
    State m_state = State::Reading;
    bool m_begun = false;
    bool m_keepAlive = false;
    bool m_peerGone = false;
    bool m_finished = false;
};

HelperServer::HelperServer(std::shared_ptr<CoreController> controller, QObject* parent)
    : QObject(parent)
    , m_api(std::make_shared<HelperApi>(std::move(controller)))
{
    // At most 32 requests are worked on at once; more wait in the pool's queue.
    m_pool.setMaxThreadCount(32);
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_acceptable)
            m_acceptable->setEnabled(true);
    });
}

HelperServer::~HelperServer()
{
    // The notifier goes before the descriptor it watches is closed. Then the workers must end, as
    // they hold plain pointers to the connections deleted last.
    m_acceptable.reset();
    m_listener.reset();
    m_pool.waitForDone();
    // Connections give their count back to this object: delete them while
    // it is whole.
    qDeleteAll(findChildren<Connection*>(Qt::FindDirectChildrenOnly));
}

bool HelperServer::listenOn(quint16 port, QString* error)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The chain stops at the first failing call, so errno belongs to that call. SO_REUSEADDR lets
    // a restarted helper bind while old connections linger in TIME_WAIT.
    if (!listener.valid() || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
        || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.get(), 1024) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    return serve(std::move(listener), error);
}

bool HelperServer::serve(UniqueFd listener, QString* error)
{
    // An adopted socket may be blocking; accept4 would then hang the event loop once the queue is
    // empty.
    const int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    m_listener = std::move(listener);
    m_acceptable = std::make_unique<QSocketNotifier>(m_listener.get(), QSocketNotifier::Read);
    connect(m_acceptable.get(), &QSocketNotifier::activated, this, &HelperServer::acceptBurst);
    return true;
}

void HelperServer::acceptBurst()
{
    // The notifier is level-triggered: what is left waits for the next turn
    // of the event loop, after the connections' own events.
    for (int taken = 0; taken < kAcceptBurst; ++taken) {
        const int descriptor = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            incomingConnection(descriptor);
            continue;
        }
        // The failed attempt still uses up one turn of the burst.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: pause a little rather than spin,
            // and never stop serving for good.
            m_acceptable->setEnabled(false);
            m_resume.start(100);
        }
        return;
    }
}

bool HelperServer::adoptListener(int descriptor, quint16 port, QString* error)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flagLength = sizeof listening;
    // SO_ACCEPTCONN is nonzero only for a listening socket, so one that is merely bound to the
    // right address and port is refused.
    const bool loopback = ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0
        && address.sin_family == AF_INET && address.sin_addr.s_addr == htonl(INADDR_LOOPBACK)
        && ntohs(address.sin_port) == port
        && ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening;
    if (!loopback) {
        if (error)
            *error = QStringLiteral("the socket from the service manager is not listening on it");
        return false;
    }
    return serve(UniqueFd(descriptor), error);
}

void HelperServer::incomingConnection(int descriptor)
{
    // A connection whose peer is unknown has already gone; it shares one
    // count with its kind.
    const auto uid = loopbackPeerUid(int(descriptor));
    // The wider type keeps -1 apart from every real uid: the largest 32-bit uid stays 4294967295.
    const qint64 user = uid ? qint64(*uid) : -1;
    // value gives 0 for a user not in the table and adds no entry, so a refused connection leaves
    // no trace in the counts.
    if (m_total >= kMaxConnections || m_perUser.value(user) >= kMaxConnectionsPerUser) {
        ::close(int(descriptor));
        return;
    }
    auto* socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    // Counted before the connection exists, because its destructor always gives one back. The
    // server owns it as a child object.
    ++m_total;
    ++m_perUser[user];
    new Connection(*this, socket, user);
}

void HelperServer::release(qint64 user)
{
    --m_total;
    // Going from 2 to 1 keeps the entry, from 1 to 0 removes it, so the table holds only users
    // with open connections.
    if (--m_perUser[user] <= 0)
        m_perUser.remove(user);
}

// Works once per process: the variables are removed whatever the outcome, so child processes do
// not inherit them and a second call returns -1.
int takeActivationSocket()
{
    const QByteArray pid = qgetenv("LISTEN_PID");
    const int count = qEnvironmentVariableIntValue("LISTEN_FDS");
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    // The variables count only if addressed to this process; a missing LISTEN_PID reads as 0 and
    // never matches.
    if (pid.toLongLong() != qint64(::getpid()) || count < 1)
        return -1;
    // sd_listen_fds(3): the sockets start at descriptor 3.
    for (int fd = 3; fd < 3 + count; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // With a count of 2, descriptors 3 and 4 are both marked close-on-exec, but only 3 is used.
    return 3;
}

} // namespace kestivo::helper
