// The helper program against an ordinary local user (run as nobody): slow
// connections must not starve the signed-in user's requests, and the port
// can come from the service manager so that nobody can take it first.

#include "support/async_test.h"
#include "support/helper_process.h"

#include "core/helper/helper_client.h"
#include "service/loopback_peer.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace kestivo::test;

namespace {

/// Runs a shell script as nobody; the script's arguments follow it.
std::unique_ptr<QProcess> runAsNobody(const QByteArray& script, const QStringList& arguments)
{
    // Errors go straight to the test's own output, while stdout stays readable so that callers can
    // wait for a word such as "ready".
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // After the script, bash takes the next word as $0, so the caller's arguments begin at $1.
    process->start(QStringLiteral("setpriv"),
                   QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "bash", "-c",
                                 QString::fromUtf8(script), "attacker" }
                       + arguments);
    // The process is only started here. The caller owns it and must wait for its output before
    // relying on anything the script does.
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

/// Keeps as many connections as it can, each sent single bytes as fast as
/// they go, and connects again at once whenever the helper closes one: the
/// helper's accepting and closing are the work it makes.
const QByteArray kByteFlood = R"(
import socket, sys, time
port = int(sys.argv[1])
def connect():
    s = socket.socket()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.connect(('127.0.0.1', port))
    s.send(b'GET /ping HTTP/1.1\r\nX: ')
    return [s, 0]
held = [connect() for _ in range(32)]
print('ready', flush=True)
while True:
    for entry in held:
        try:
            entry[0].send(b'a')
            entry[1] += 1
            if entry[1] > 16000:
                raise OSError
        except OSError:
            entry[0].close()
            try:
                entry[:] = connect()
            except OSError:
                time.sleep(0.01)
)";

} // namespace

TEST(HelperHostileUser, AFloodOfConnectionsOverTheLimitLeavesPingAndStopAnswering)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no python3 for the attacker";
    HelperProcess helper;
    // TOKEN sets the digest that /ping answers to that of the built core.
    ASSERT_TRUE(helper.start({}, { { "TOKEN", sha256Of(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore")) } }));
    std::vector<std::unique_ptr<QProcess>> attackers;
    for (int i = 0; i < 6; ++i) {
        // $1 is the Python program and $2 the port, which Python sees as sys.argv[1]. The exec
        // replaces the shell, so the kill at the end reaches Python itself and not just a parent
        // of it.
        attackers.push_back(runAsNobody("exec /usr/bin/python3 -c \"$1\" \"$2\"",
                                        { QString::fromUtf8(kByteFlood), QString::number(helper.port()) }));
        // "ready" is printed after a process has made its 32 connections, so with six processes
        // 192 have been made before the measuring starts.
        ASSERT_TRUE(attackers.back()->waitForReadyRead(30000));
    }
    spin(std::chrono::seconds(1));

    kestivo::HelperClient client;
    client.setPort(helper.port());
    client.setHomeDir(helper.home());
    // Several rounds, as a single answer could slip through by chance. Stopping has to succeed
    // although no core was started.
    for (int round = 0; round < 10; ++round) {
        EXPECT_TRUE(await(client.pingHelper())) << round << ": " << client.lastHelperError().value_or("").toStdString();
        EXPECT_TRUE(await(client.stopCoreByHelper())) << round;
    }
    for (auto& attacker : attackers) {
        attacker->kill();
        attacker->waitForFinished(5000);
    }
}

TEST(HelperHostileUser, SlowConnectionsOfAnotherUserLeavePingAndStopAnswering)
{
    HelperProcess helper;
    const QString builtDigest = sha256Of(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"));
    ASSERT_TRUE(helper.start({}, { { "TOKEN", builtDigest } }));
    auto attacker = runAsNobody(kSlowLoris, { QString::number(helper.port()) });
    // The wait is long because the script makes its 300 connections one after another before it
    // prints anything.
    ASSERT_TRUE(attacker->waitForReadyRead(60000));
    ASSERT_TRUE(attacker->readAllStandardOutput().contains("ready"));
    // The script sleeps half a second between passes, so this leaves time for about two passes
    // over its connections.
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
    // The sleep keeps the connection open, since the user can be looked up only while the peer's
    // socket exists.
    auto attacker = runAsNobody("exec 3<>/dev/tcp/127.0.0.1/$1; echo connected; sleep 30",
                                { QString::number(server.serverPort()) });
    ASSERT_TRUE(attacker->waitForReadyRead(10000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* fromNobody = server.nextPendingConnection();
    EXPECT_EQ(kestivo::helper::loopbackPeerUid(int(fromNobody->socketDescriptor())), std::optional<uid_t>(65534));
    // The table lookup is tested by itself with both addresses. Each end of a loopback connection
    // has its own entry, so the order matters: the peer's address comes first, and swapped
    // addresses would describe the server's end, which belongs to the test's user.
    sockaddr_in peer {};
    sockaddr_in local {};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getpeername(int(fromNobody->socketDescriptor()), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    // getpeername has written the address size into length, so it is set again before the next
    // call.
    length = sizeof local;
    ASSERT_EQ(::getsockname(int(fromNobody->socketDescriptor()), reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_EQ(kestivo::helper::loopbackPeerUidFromTable(peer, local), std::optional<uid_t>(65534));

    // A second connection from the test process itself shows that the answer follows the peer and
    // is not simply nobody for every connection. One thread can hold both ends because the kernel
    // completes the connection from the listen queue.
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
    // systemd-socket-activate binds the address itself and starts the helper only when the first
    // connection arrives. The helper is given the same port number, since the request guard
    // compares it with the one in Host.
    activator.start(QStringLiteral("systemd-socket-activate"),
                    { "-l", QStringLiteral("127.0.0.1:%1").arg(port), helper.helperPath(), "--port",
                      QString::number(port), "--auth-file", helper.keyFile() });
    ASSERT_TRUE(activator.waitForStarted(5000));
    const QByteArray request = "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nx-zuvi-helper: " + HelperProcess::kKey + "\r\nConnection: close\r\n\r\n";
    RawReply reply;
    // The activator may not be listening yet at the first try, so the request is repeated. The
    // assignment inside the lambda keeps the last reply for the body check that follows.
    EXPECT_TRUE(eventually([&] { return (reply = sendRaw(port, request, 3000)).status == 200; }));
    EXPECT_EQ(reply.body, "6");

    activator.terminate();
    activator.waitForFinished(5000);
}

namespace {

/// A stand-in core that waits for a "go" file in its home, then reads its
/// configuration and a secret file, and records what it got.
QByteArray probingCoreScript(const QString& secret)
{
    // The arguments are read in pairs by flag, so their order does not matter. Writing core.pid
    // before waiting for "go" gives the test a moment between the helper's check and the core's
    // reading. "done" comes last, when both .seen files are complete, and the final exec keeps the
    // same pid for later status checks. The secret's path stands in single quotes and must not
    // contain one.
    return "#!/bin/sh\n"
           "while [ $# -gt 1 ]; do [ \"$1\" = -d ] && home=\"$2\"; [ \"$1\" = -f ] && conf=\"$2\"; shift 2; done\n"
           "echo $$ > \"$home/core.pid\"\n"
           "while [ ! -e \"$home/go\" ]; do sleep 0.05; done\n"
           "cat \"$conf\" > \"$home/config.seen\" 2>&1\n"
           "cat '"
        + secret.toUtf8()
        + "' > \"$home/secret.seen\" 2>&1\n"
          "echo done > \"$home/done\"\n"
          "exec sleep 1000\n";
}

// A file that cannot be opened gives an empty result, which the callers here treat as not there
// yet or already gone.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

/// The named fields of /proc/<pid>/status.
QMap<QByteArray, QByteArray> processStatus(qint64 pid)
{
    // simplified() turns tabs into single spaces, so "Uid:\t0\t0\t0\t0" is stored as "0 0 0 0"
    // under "Uid". A process that has ended gives an empty map.
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).simplified());
    }
    return fields;
}

// The capabilities are bits 10, 12 and 13: 0x400 + 0x1000 + 0x2000 = 0x3400, written with 16
// digits as in /proc status.
constexpr auto kThreeCaps = "0000000000003400"; // NET_BIND_SERVICE, NET_ADMIN, NET_RAW

/// The core's pid once its script has written it: the shell makes the file
/// before the number is in it.
qint64 corePid(const QString& home)
{
    // Stays 0 if no number turns up in time, so callers must check the result before using it as a
    // pid.
    qint64 pid = 0;
    eventually([&] {
        pid = readAll(home + "/core.pid").trimmed().toLongLong();
        return pid > 0;
    });
    return pid;
}

// Changes the directory and the files directly in it, not subdirectories. Hidden files are
// included because .helper_auth is one. The uid serves as the group too, and lchown changes a link
// itself, not its target. A failed ASSERT leaves only this function, not the calling test.
void chownTree(const QString& path, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
    for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        ASSERT_EQ(::lchown(QFile::encodeName(path + "/" + name).constData(), uid, uid), 0);
}

} // namespace

TEST(HelperHostileUser, CoreRunsAsTheHomesOwnerAndASwappedPathReachesNoRootFile)
{
    // The directory is opened to everyone and the file to its owner alone, so only the file's own
    // mode keeps nobody out.
    QTemporaryDir secrets;
    const QString secret = secrets.filePath("root-only");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ROOT SECRET");
    }
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    ::chmod(QFile::encodeName(secrets.path()).constData(), 0755);

    HelperProcess helper(probingCoreScript(secret));
    // Has to come before the start request, which is accepted only from the owner of the home.
    chownTree(helper.home(), 65534);
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCoreAs(65534).body, "");
    const qint64 pid = corePid(helper.home());
    ASSERT_GT(pid, 0);

    // After the check, the user puts a link to a root-only file where the
    // configuration was.
    auto swap = runAsNobody("cd \"$1\" && mv running_config.yaml checked.yaml && ln -s \"$2\" running_config.yaml "
                            "&& touch go && echo swapped",
                            { helper.home(), secret });
    ASSERT_TRUE(swap->waitForFinished(10000));
    // The commands are chained with &&, so this word proves that the link was in place before "go"
    // let the core continue.
    ASSERT_TRUE(swap->readAllStandardOutput().contains("swapped"));
    const QString home = helper.home();
    ASSERT_TRUE(eventually([&] { return QFile::exists(home + "/done"); }));

    // The core reads through the descriptor opened at the check, which still refers to the file
    // now named checked.yaml. The text must equal the configuration HelperProcess writes.
    EXPECT_EQ(readAll(home + "/config.seen"), "{\"mixed-port\": 7890, \"tun\": {\"enable\": false}}");
    EXPECT_FALSE(readAll(home + "/secret.seen").contains("ROOT SECRET"));
    const auto status = processStatus(pid);
    // The four numbers are the real, effective, saved and filesystem ids; with all of them
    // changed, no root id is left to return to.
    EXPECT_EQ(status.value("Uid"), "65534 65534 65534 65534");
    EXPECT_EQ(status.value("Gid"), "65534 65534 65534 65534");
    EXPECT_EQ(status.value("Groups"), "");
    EXPECT_EQ(status.value("CapEff"), kThreeCaps);
    EXPECT_EQ(status.value("CapPrm"), kThreeCaps);
    // A user other than root keeps capabilities across an exec through the ambient set, so this
    // set must hold them too.
    EXPECT_EQ(status.value("CapAmb"), kThreeCaps);
    EXPECT_EQ(status.value("CapBnd"), kThreeCaps);
    // With this flag set, running a set-user-ID program no longer raises privileges.
    EXPECT_EQ(status.value("NoNewPrivs"), "1");
}

TEST(HelperHostileUser, AHomeOfAnotherUserStartsNoCore)
{
    // The key alone proves nothing about who asks: a home that holds it
    // starts a core (as its owner) only for that owner.
    const struct {
        uid_t owner;
        uid_t requester;
    } cases[] = { { 65534, 0 }, { 0, 65534 } };
    // Both directions are tried: root asking for nobody's home, and nobody asking for root's.
    for (const auto& c : cases) {
        HelperProcess helper;
        chownTree(helper.home(), c.owner);
        ASSERT_TRUE(helper.start());
        const RawReply reply = c.requester == 0 ? helper.startCore() : helper.startCoreAs(c.requester);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "invalid args: -d is not owned by the requesting user")
            << "owner " << c.owner << ", asked by " << c.requester;
        // A core started by mistake would need a moment to record its pid; checked at once, the
        // list would be empty either way.
        spin(std::chrono::milliseconds(300));
        EXPECT_TRUE(helper.corePids().isEmpty()) << "owner " << c.owner << ", asked by " << c.requester;
    }
}

TEST(HelperHostileUser, ARootHomeStillGivesTheCoreOnlyTheThreeCapabilities)
{
    // This test never creates "go", so the core stays in its waiting loop and the secret's path is
    // not read.
    HelperProcess helper(probingCoreScript(QStringLiteral("/dev/null")));
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    const qint64 pid = corePid(helper.home());
    ASSERT_GT(pid, 0);
    const auto status = processStatus(pid);
    EXPECT_EQ(status.value("Uid"), "0 0 0 0");
    // An exec as root normally gains everything the bounding set allows, so that set has to be cut
    // down as well for these values to hold.
    EXPECT_EQ(status.value("CapEff"), kThreeCaps);
    EXPECT_EQ(status.value("CapPrm"), kThreeCaps);
    EXPECT_EQ(status.value("CapBnd"), kThreeCaps);
}

namespace {

// Finds direct children by reading the parent pid from every numeric entry of /proc. A process
// that ends in between yields an empty stat and is skipped.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        name.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(name));
        // The name in parentheses may itself contain spaces or parentheses, so the last one is
        // sought. In "12 (a) b) S 7 ..." the text from close + 2 is "S 7 ...", and its second
        // word, 7, is the parent.
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && stat.mid(close + 2).split(' ').value(1).toLongLong() == parent)
            children.append(name.toLongLong());
    }
    return children;
}

} // namespace

TEST(HelperHostileUser, TheStandInCoreComesUpWithTunAsTheHomesOwner)
{
    QFile built(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    HelperProcess helper(built.readAll());
    const quint16 controller = freePort();
    {
        QFile config(helper.config());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("{\"mixed-port\": " + QByteArray::number(freePort())
                     + ", \"external-controller\": \"127.0.0.1:" + QByteArray::number(controller)
                     + "\", \"secret\": \"\", \"tun\": {\"enable\": true, \"stack\": \"gvisor\"}}");
        // Written before chownTree, so that this file, too, belongs to the user the core runs as.
        QFile behaviours(helper.home() + "/zuvicore-behaviours.json");
        ASSERT_TRUE(behaviours.open(QIODevice::WriteOnly));
        behaviours.write("{\"tunComesUp\": true}");
    }
    chownTree(helper.home(), 65534);
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCoreAs(65534).body, "");

    const QByteArray request = "GET /configs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    RawReply configs;
    // The start reply does not wait for the core's controller to listen, so the request is
    // repeated until it is answered.
    ASSERT_TRUE(eventually([&] { return (configs = sendRaw(controller, request, 3000)).status == 200; }))
        << helper.logs().toStdString();
    EXPECT_TRUE(configs.body.contains("\"tun\":{\"enable\":true")) << configs.body.toStdString();
    EXPECT_FALSE(helper.logs().contains("operation not permitted"));

    // The built core is a program and not a script that records its pid, so it is found as the
    // helper's only child.
    const auto cores = childrenOf(helper.process().processId());
    ASSERT_EQ(cores.size(), 1);
    const auto status = processStatus(cores.first());
    EXPECT_EQ(status.value("Uid"), "65534 65534 65534 65534");
    EXPECT_EQ(status.value("CapEff"), kThreeCaps);
    EXPECT_EQ(status.value("CapAmb"), kThreeCaps);
}
