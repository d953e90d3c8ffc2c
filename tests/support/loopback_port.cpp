#include "support/loopback_port.h"

#include <QDir>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

#include <deque>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestivo::test {

namespace {

// Tests run in parallel processes, and a port checked free here is bound by
// the caller (often a child process) only later. Each port handed out is
// locked in a shared folder for as long as this process lives, so no other
// test process hands out the same one in the meantime.
class PortReservations {
public:
    ~PortReservations()
    {
        for (int fd : m_held)
            ::close(fd);
    }

    bool reserve(int port)
    {
        const QString folder = QDir::tempPath() + QStringLiteral("/kestivo-test-ports");
        QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/%1.lock").arg(port));
        const int fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0)
            return true; // no shared folder: fall back to the bind check alone
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_held.push_back(fd);
        // A long test program asks for many ports; the oldest are long bound
        // or long forgotten by then.
        if (m_held.size() > 256) {
            ::close(m_held.front());
            m_held.pop_front();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::deque<int> m_held;
};

PortReservations& reservations()
{
    static PortReservations instance;
    return instance;
}

} // namespace

int unusedPort()
{
    // Above the kernel's range for outgoing connections and ephemeral
    // listeners (32768-60999 by default): a port there cannot be taken by
    // some other test's connection between this check and the caller's bind.
    constexpr int kFirst = 61000;
    constexpr int kLast = 65499;
    constexpr int kCount = kLast - kFirst + 1;
    const int start = int(QRandomGenerator::global()->bounded(kCount));
    for (int step = 0; step < kCount; ++step) {
        const int port = kFirst + (start + step) % kCount;
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, quint16(port)) && reservations().reserve(port))
            return port;
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace kestivo::test
