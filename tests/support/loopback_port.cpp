#include "support/loopback_port.h"

#include <QHostAddress>
#include <QTcpServer>

namespace kestivo::test {

int unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace kestivo::test
