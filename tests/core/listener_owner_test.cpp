/*
 * Checks that a listening port is attributed to the given process, to a foreign one or to none,
 * using a real local socket.
 */
#include "core/mihomo/listener_owner.h"
#include "scripted_server_fixture.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestivo {
namespace {

TEST(ListenerOwner, TellsTheProcessOwnListenerFromAnotherOnesAndFromNone)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    EXPECT_EQ(portListenerOwner(port, ::getpid()), ListenerOwner::process);

    QProcess other;
    other.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(other.waitForStarted());
    // The port has not changed, only the process asked about: sleep listens on nothing, so the
    // test's own socket is foreign to it.
    EXPECT_EQ(portListenerOwner(port, other.processId()), ListenerOwner::foreign);
    other.kill();
    other.waitForFinished();

    EXPECT_EQ(portListenerOwner(test::unusedPort(), ::getpid()), ListenerOwner::none);
}

} // namespace
} // namespace kestivo
