#include "support/loopback_port.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace kestivo::test {

int unusedPort()
{
    // Above the kernel's range for outgoing connections and ephemeral
    // listeners (32768-60999 by default): a port there cannot be taken by
    // some other test's connection between this check and the caller's bind.
    // Other callers of this function pick at random, so they rarely meet.
    constexpr int kFirst = 61000;
    constexpr int kLast = 65499;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int port = kFirst + int(QRandomGenerator::global()->bounded(kLast - kFirst + 1));
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace kestivo::test
