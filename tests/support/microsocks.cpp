/*
 * Starts a microsocks child process on a port from unusedPort() and waits until it accepts a
 * connection. m_port stays 0 until one attempt has both ended its wait in time and kept its
 * process running, so 0 after the constructor means all five attempts failed.
 */
#include "support/microsocks.h"

#include "support/async_test.h"
#include "support/loopback_port.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestivo::test {

Microsocks::Microsocks(QStringList extraArgs)
{
    // Another process may take the chosen port before microsocks binds it.
    for (int tries = 0; tries < 5 && m_port == 0; ++tries) {
        const int port = unusedPort();
        m_process.start(QStringLiteral("microsocks"),
                        QStringList { QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                      QString::number(port) }
                            + extraArgs);
        m_process.waitForStarted();
        QTcpSocket probe;
        const bool up = waitUntil([&] {
            if (m_process.state() != QProcess::Running)
                return true;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            const bool ok = probe.waitForConnected(100);
            probe.abort();
            return ok;
        });
        // The state is checked again because the wait also ends when the process has exited, for
        // example after losing the port to another program, which could even have answered the
        // probe itself.
        if (up && m_process.state() == QProcess::Running)
            m_port = port;
        else
            m_process.waitForFinished(1000);
    }
    if (m_port == 0)
        ADD_FAILURE() << "microsocks did not start";
}

Microsocks::~Microsocks()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

} // namespace kestivo::test
