/*
 * Starts a microsocks process on a free loopback port and kills it on destruction. The constructor
 * counts the relay as up once a probe connection succeeds, and m_port stays 0 until then.
 */
#include "subscription/microsocks_fixture.h"

#include "support/async_test.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestivo::test {

// Port 0 lets the system choose. The listener closes on return, so the number is not reserved,
// which is why the caller makes up to five tries.
int unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

MicrosocksRelay::MicrosocksRelay(const QString& user, const QString& password)
{
    for (int tries = 0; tries < 5 && m_port == 0; ++tries) {
        const int port = unusedPort();
        m_process.start(QStringLiteral("microsocks"),
                        { QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                          QString::number(port), QStringLiteral("-u"), user, QStringLiteral("-P"), password,
                          QStringLiteral("-b"), kEgress.toString() });
        // Until the process has started its state is not Running, which the wait below would take
        // for an early exit.
        m_process.waitForStarted();
        QTcpSocket probe;
        const bool up = waitUntil([&] {
            // An exited process ends the wait early; the state check after it tells this from a
            // successful connection.
            if (m_process.state() != QProcess::Running)
                return true;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            const bool ok = probe.waitForConnected(100);
            probe.abort();
            return ok;
        });
        if (up && m_process.state() == QProcess::Running)
            m_port = port;
        else
            m_process.waitForFinished(1000);
    }
    // A non-fatal failure, since gtest's fatal ones return and cannot be used in a constructor.
    if (m_port == 0)
        ADD_FAILURE() << "microsocks did not start";
}

MicrosocksRelay::~MicrosocksRelay()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

} // namespace kestivo::test
