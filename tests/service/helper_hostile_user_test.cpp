// The helper program against an ordinary local user (run as nobody): slow
// connections must not starve the signed-in user's requests, and the port
// can come from the service manager so that nobody can take it first.

#include "support/async_test.h"
#include "support/helper_process.h"

#include "desktop/helper_client.h"
#include "service/loopback_peer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo::test;

namespace {

/// Runs a shell script as nobody; the script's arguments follow it.
std::unique_ptr<QProcess> runAsNobody(const QByteArray& script, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("setpriv"),
                   QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "bash", "-c",
                                 QString::fromUtf8(script), "attacker" }
                       + arguments);
    return process;
}

/// Keeps 300 connections open, each sending a request head a byte at a
/// time, and opens a new one for every connection the helper closes.
const QByteArray kSlowLoris = R"(
trap '' PIPE
exec 2>/dev/null
port=$1
connect() { exec {newfd}<>/dev/tcp/127.0.0.1/$port && printf 'GET /ping HTTP/1.1\r\n' >&$newfd; }
fds=()
for i in $(seq 1 300); do connect; fds+=($newfd); done
echo ready
while true; do
  for i in "${!fds[@]}"; do
    if ! printf 'X' >&${fds[$i]}; then eval "exec ${fds[$i]}>&-"; connect; fds[$i]=$newfd; fi
  done
  sleep 0.5
done
)";

} // namespace

TEST(HelperHostileUser, SlowConnectionsOfAnotherUserLeavePingAndStopAnswering)
{
    HelperProcess helper;
    const QString builtDigest = sha256Of(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"));
    ASSERT_TRUE(helper.start({}, { { "TOKEN", builtDigest } }));
    auto attacker = runAsNobody(kSlowLoris, { QString::number(helper.port()) });
    ASSERT_TRUE(attacker->waitForReadyRead(60000));
    ASSERT_TRUE(attacker->readAllStandardOutput().contains("ready"));
    spin(std::chrono::seconds(1));

    kestivo::HelperClient client;
    client.setPort(helper.port());
    client.setHomeDir(helper.home());
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(await(client.pingHelper())) << round << ": " << client.lastHelperError().value_or("").toStdString();
        EXPECT_TRUE(await(client.stopCoreByHelper())) << round;
    }
    attacker->kill();
    attacker->waitForFinished(5000);
}

TEST(HelperHostileUser, ThePeersUserIsKnownFromTheSocketTable)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    auto attacker = runAsNobody("exec 3<>/dev/tcp/127.0.0.1/$1; echo connected; sleep 30",
                                { QString::number(server.serverPort()) });
    ASSERT_TRUE(attacker->waitForReadyRead(10000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* fromNobody = server.nextPendingConnection();
    EXPECT_EQ(kestivo::helper::loopbackPeerUid(int(fromNobody->socketDescriptor())), std::optional<uid_t>(65534));

    QTcpSocket own;
    own.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    EXPECT_EQ(kestivo::helper::loopbackPeerUid(int(server.nextPendingConnection()->socketDescriptor())),
              std::optional<uid_t>(::getuid()));
    attacker->kill();
    attacker->waitForFinished(5000);
}

TEST(HelperHostileUser, ThePortCanComeFromTheServiceManager)
{
    // Bound by root before the helper starts (socket activation): the helper
    // serves on it and nobody can have taken it.
    HelperProcess helper;
    const quint16 port = freePort();
    QProcess activator;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("INVOCATION_ID"));
    environment.insert(QStringLiteral("TOKEN"), sha256Of(helper.corePath()));
    activator.setProcessEnvironment(environment);
    activator.start(QStringLiteral("systemd-socket-activate"),
                    { "-l", QStringLiteral("127.0.0.1:%1").arg(port), helper.helperPath(), "--port",
                      QString::number(port), "--auth-file", helper.keyFile() });
    ASSERT_TRUE(activator.waitForStarted(5000));
    const QByteArray request = "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nx-zuvi-helper: " + HelperProcess::kKey + "\r\nConnection: close\r\n\r\n";
    RawReply reply;
    EXPECT_TRUE(eventually([&] { return (reply = sendRaw(port, request, 3000)).status == 200; }));
    EXPECT_EQ(reply.body, "6");

    activator.terminate();
    activator.waitForFinished(5000);
}
