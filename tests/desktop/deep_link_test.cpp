#include "desktop/activation_channel.h"
#include "desktop/app_links.h"
#include "desktop/instance_handoff.h"
#include "desktop/link_manager.h"
#include "desktop/protocol.h"
#include "desktop/single_instance_lock.h"

#include "desktop/command_runner.h"
#include "desktop/desktop_env_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Covers the three kinds of rival: the same object asking again, which succeeds, another object in
// this process, and another process. The last works in both directions, with the `flock` tool
// meeting our lock and our class meeting the tool's, so the lock has to stay compatible with
// flock(2).
TEST(SingleInstanceLock, OneHolderPerLockFile)
{
    QTemporaryDir dir;
    // The `home` folder does not exist yet, so acquire() has to create the parent folder before it
    // can open the lock file.
    const QString path = dir.filePath("home/Zuvi.lock");
    SingleInstanceLock first(path);
    EXPECT_TRUE(await(first.acquire()));
    EXPECT_TRUE(await(first.acquire())) << "held already";
    SingleInstanceLock second(path);
    EXPECT_FALSE(await(second.acquire()));
    // Another process sees it locked, too.
    EXPECT_EQ(await(CommandRunner::run("flock", { "-n", path, "true" })).exitCode, 1);

    QTemporaryDir other;
    const QString held = other.filePath("Zuvi.lock");
    QProcess holder;
    // With `-o` the tool closes the lock's descriptor before it runs `sleep`. Without it the
    // orphaned `sleep` would keep the lock after holder.kill(), and the last acquire() would fail
    // for up to 20 seconds.
    holder.start("flock", { "-o", held, "sleep", "20" });
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(held); }));
    // The tool creates the file first and locks it a moment later, so the file's existence does
    // not yet prove that the lock is held. The pause covers that gap.
    spin(200ms);
    SingleInstanceLock blocked(held);
    EXPECT_FALSE(await(blocked.acquire()));
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(await(blocked.acquire())) << "released when the holder ended";
}

// Puts a symbolic link where the lock file belongs. Taking the lock has to fail, and the link's
// target must keep its content, which rules out opening through the link or truncating on open.
TEST(SingleInstanceLock, ALinkedLockFileIsNeitherFollowedNorEmptied)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("precious");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString path = dir.filePath("Zuvi.lock");
    ASSERT_TRUE(QFile::link(victim, path));
    SingleInstanceLock lock(path);
    EXPECT_FALSE(await(lock.acquire()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

TEST(Protocol, SchemeEntryIsValidAndTheDefaultHandler)
{
    // Must come before any command runs: xdg-mime records the default handler under the HOME and
    // XDG folders, and child processes inherit these from the environment.
    ScopedDesktopEnv env;
    Protocol protocol({ "Kestivo", "/opt/My App/zuvi", env.path(".local/share/applications") });
    ASSERT_TRUE(await(protocol.registerScheme("zuvi")));
    const QString entry = env.path(".local/share/applications/zuvi-handler.desktop");
    const auto validate = await(CommandRunner::run("desktop-file-validate", { entry }));
    EXPECT_TRUE(validate.succeeded()) << validate.output.toStdString();
    const auto query = await(CommandRunner::run("xdg-mime", { "query", "default", "x-scheme-handler/zuvi" }));
    EXPECT_EQ(QString::fromUtf8(query.output).trimmed(), "zuvi-handler.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The path has a space, so it must be quoted to remain one argument, while `%u` stays outside
    // the quotes as the field code the launcher replaces with the link.
    EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/My App/zuvi\" %u\n"));

    LogCapture logs;
    // A space and a semicolon are not allowed in a scheme. The call reports this by returning
    // false and logging one line, whose full text is compared, so rewording the message in
    // Protocol means changing it here too.
    EXPECT_FALSE(await(protocol.registerScheme("zu vi;rm")));
    EXPECT_EQ(logs.count("[Protocol.register] scheme=zu vi;rm 失败 (跳过, 不影响启动): invalid scheme"), 1);
}

TEST(Protocol, ALinkReachesAnExecutableWhosePathHoldsShellCharacters)
{
    // The desktop's launcher reads the entry: the path stays one argument and
    // runs nothing else, and the link is the single argument after it.
    ScopedDesktopEnv env;
    // One folder name collects what could break the entry at different levels: quotes, dollar,
    // backtick and backslash for the Exec quoting, the semicolon for a shell, and a newline for
    // the line-based entry file itself.
    const QString folder = env.path("my apps/a\"b'c$d`e\\f;g\nh");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString executable = folder + "/zuvi";
    const QString record = env.path("argv");
    QFile script(executable);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ZUVI_ARGV\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // The record's location goes through the environment because the arguments are the thing under
    // test and must hold nothing but the link.
    qputenv("ZUVI_ARGV", record.toUtf8());

    Protocol protocol({ "Kestivo", executable, env.path(".local/share/applications") });
    ASSERT_TRUE(await(protocol.registerScheme("zuvi")));
    const QString entry = env.path(".local/share/applications/zuvi-handler.desktop");
    const auto validate = await(CommandRunner::run("desktop-file-validate", { entry }));
    EXPECT_TRUE(validate.succeeded()) << validate.output.toStdString();
    // The percent codes matter here, because `%` also introduces field codes in an Exec line. The
    // link has to arrive with its encoding untouched.
    const QString link = "zuvi://install-config?url=https%3A%2F%2Fa.example%2F%3Bx";
    ASSERT_TRUE(await(CommandRunner::run("gio", { "launch", entry, link })).succeeded());
    // The launch may return before the script has run, and the shell creates the output file empty
    // before printf fills it. Waiting for a size above zero avoids reading that empty file.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(record).size() > 0; }, 20s));
    spin(100ms);
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The folder name itself contains a newline, so the record is compared as one text and not
    // line by line.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), executable + "\n" + link + "\n");
    // ScopedDesktopEnv restores just the variables it set itself, so this one is removed by hand.
    qunsetenv("ZUVI_ARGV");
}

TEST(LinkManager, DispatchesOnlyInstallConfigWithAUrl)
{
    const struct {
        const char* link;
        // An empty optional means that the callback must not run at all, which differs from
        // running with an empty string.
        std::optional<QString> handled;
        // A null pointer means that no line mentioning onAppLink may be logged: an install-config
        // link without a usable url is dropped silently, whereas an unknown host is reported.
        const char* logged;
    } cases[] = {
        { "zuvi://install-config?url=https%3A%2F%2Fpanel.example%2Fsub%3Ftoken%3Da%26b%3D1",
          "https://panel.example/sub?token=a&b=1", nullptr },
        { "zuvi://install-config", std::nullopt, nullptr },
        { "zuvi://install-config?url=", std::nullopt, nullptr },
        { "zuvi://settings?url=x", std::nullopt, "onAppLink: ignored unknown host=" },
        { "other://install-config?url=https%3A%2F%2Fa.example", "https://a.example", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        LogCapture logs;
        std::optional<QString> handled;
        // The url value is decoded exactly once. In the first case `%26` becomes `&` inside the
        // value and does not end it, giving `sub?token=a&b=1`. The last case shows that
        // dispatchUri looks at the host and not at the scheme.
        LinkManager::dispatchUri(QUrl(c.link), [&](const QString& url) { handled = url; });
        EXPECT_EQ(handled, c.handled);
        if (c.logged) {
            EXPECT_EQ(logs.count(c.logged), 1) << logs.lines.join("|").toStdString();
        } else {
            EXPECT_EQ(logs.count("onAppLink"), 0);
        }
    }
}

TEST(LinkManager, OneSubscriptionAndBoundedInput)
{
    AppLinks links;
    LinkManager manager(&links);
    QStringList handled;
    // No one listens yet, so the link is kept and receive() still returns true. The first
    // initAppLinksListen() below then delivers it, which is where `a:first` comes from.
    EXPECT_TRUE(links.receive("zuvi://install-config?url=first")) << "waits for a listener";
    manager.initAppLinksListen([&](const QString& url) { handled.append("a:" + url); });
    // A second call replaces the first subscription. If both stayed active, the second link would
    // be handled twice, as `a:second` and `b:second`.
    manager.initAppLinksListen([&](const QString& url) { handled.append("b:" + url); });
    EXPECT_TRUE(links.receive("zuvi://install-config?url=second"));
    EXPECT_EQ(handled, (QStringList { "a:first", "b:second" }));

    // The value alone already has kMaxLinkLength characters, so the prefix pushes the link over
    // the limit. The next two inputs fail for their form: one has no scheme and the other has a
    // space in its host.
    EXPECT_FALSE(links.receive("zuvi://install-config?url=" + QString(AppLinks::kMaxLinkLength, 'x')));
    EXPECT_FALSE(links.receive("not a link"));
    EXPECT_FALSE(links.receive("zuvi://install config"));
    // Calling destroy() repeatedly must be harmless, and neither call may deliver anything more.
    manager.destroy();
    manager.destroy();
    EXPECT_EQ(handled.size(), 2);
}

// Prepares a peer process but does not start it, so that the caller can choose the program and
// arguments, for example to go through setpriv. The caller owns the returned process.
QProcess* startPeer(const QString& lock, const QString& socket, const QString& link)
{
    auto* peer = new QProcess();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTIVO_PEER_LOCK", lock);
    environment.insert("KESTIVO_PEER_SOCKET", socket);
    environment.insert("KESTIVO_PEER_LINK", link);
    peer->setProcessEnvironment(environment);
    // Lets the peer's test output appear in this program's own output. A caller that wants to read
    // it has to change the mode before starting, as raceRound() does.
    peer->setProcessChannelMode(QProcess::ForwardedChannels);
    return peer;
}

// Peers are DISABLED_ tests so that a normal run skips them. Both arguments are needed: one
// permits disabled tests, and the other limits the child to this single test so it does not run
// the whole suite again.
const QStringList kPeerArguments { "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=InstanceHandoff.DISABLED_PeerHandsOverItsLink" };

TEST(InstanceHandoff, ASecondStartHandsItsLinkToTheFirst)
{
    QTemporaryDir dir;
    const QString lockPath = dir.filePath("Zuvi.lock");
    const QString socketPath = dir.filePath("activation");
    SingleInstanceLock lock(lockPath);
    ActivationServer server;
    AppLinks links;
    int shown = 0;
    InstanceHandoff handoff { lock, server, links, socketPath, [&] { ++shown; } };
    // The first copy must be listening before the peer starts, otherwise the peer could take the
    // lock itself.
    ASSERT_EQ(await(handoff.start(std::nullopt)), InstanceHandoff::Outcome::first);
    LinkManager manager(&links);
    QStringList handled;
    manager.initAppLinksListen([&](const QString& url) { handled.append(url); });

    std::unique_ptr<QProcess> peer(
        startPeer(lockPath, socketPath, "zuvi://install-config?url=https%3A%2F%2Fpanel.example%2Fs"));
    peer->start(QCoreApplication::applicationFilePath(), kPeerArguments);
    // The server answering the peer lives in this process, so the wait has to keep the event loop
    // turning. A blocking wait for the process would leave the peer without an answer.
    ASSERT_TRUE(waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(peer->exitCode(), 0) << "the peer found the lock held and handed over";
    ASSERT_TRUE(waitUntil([&] { return !handled.isEmpty(); }));
    // Gives a link delivered twice the time to show up before the exact comparison.
    spin(100ms);
    EXPECT_EQ(handled, QStringList { "https://panel.example/s" });
    EXPECT_EQ(shown, 1);
}

// Runs the peer as `nobody`. Changing user with setpriv needs the privilege to do so, so this test
// depends on being run with root-like rights.
TEST(InstanceHandoff, APeerOfAnotherUserIsNotHeard)
{
    QTemporaryDir dir;
    // A QTemporaryDir is open to its owner alone. The peer needs execute permission on the folder
    // to reach the socket, or it would fail there and the server's own check of the user would not
    // be tested.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QString socketPath = dir.filePath("activation");
    LogCapture logs;
    ActivationServer server;
    // Even a socket anyone may open takes lines only from this user.
    ASSERT_TRUE(server.listen(socketPath, QLocalServer::WorldAccessOption));
    int activations = 0;
    QObject::connect(&server, &ActivationServer::activated, [&] { ++activations; });

    // Others get no write permission on the folder, so the peer cannot create the lock file there
    // and does not become a first copy. It turns to the socket, where the refusal below is logged.
    std::unique_ptr<QProcess> peer(startPeer(dir.filePath("Zuvi.lock"), socketPath, "zuvi://install-config?url=x"));
    QStringList arguments { "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            QCoreApplication::applicationFilePath() };
    peer->start("setpriv", arguments + kPeerArguments);
    ASSERT_TRUE(waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 60s));
    spin(200ms);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(logs.count("[instance] refused a start of another user"), 1);
}

TEST(InstanceHandoff, ALinkGoesOnlyToAListenerOfThisUser)
{
    // Where the runtime folder falls back to a shared one, another user may
    // have taken the socket's name: the link must not reach that listener.
    QTemporaryDir dir;
    // Here others may write as well, because the foreign listener has to create the socket in this
    // folder.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString socketPath = dir.filePath("activation");
    QProcess listener;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTIVO_PEER_SOCKET", socketPath);
    listener.setProcessEnvironment(environment);
    listener.start("setpriv",
                   { "--reuid=nobody", "--regid=nogroup", "--clear-groups", QCoreApplication::applicationFilePath(),
                     "--gtest_also_run_disabled_tests", "--gtest_filter=InstanceHandoff.DISABLED_ForeignListener" });
    // Also stops when the listener ends early, so a failed setpriv is noticed at once and not
    // after a minute. The next assertion tells the two outcomes apart.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socketPath) || listener.state() == QProcess::NotRunning; }, 60s));
    ASSERT_TRUE(QFile::exists(socketPath));

    EXPECT_FALSE(await(ActivationClient::send(socketPath, "zuvi://install-config?url=secret-token")));
    ASSERT_TRUE(waitUntil([&] { return listener.state() == QProcess::NotRunning; }, 60s));
    const QByteArray heard = listener.readAllStandardOutput();
    // Proves that the client did reach the listener. Without this, the missing token could simply
    // mean that no connection was made.
    EXPECT_TRUE(heard.contains("connected")) << heard.toStdString();
    EXPECT_FALSE(heard.contains("secret-token")) << heard.toStdString();
}

// Run by the test above as another user: a listener that prints what it hears.
TEST(InstanceHandoff, DISABLED_ForeignListener)
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(qEnvironmentVariable("KESTIVO_PEER_SOCKET")));
    ASSERT_TRUE(server.waitForNewConnection(30000));
    QLocalSocket* peer = server.nextPendingConnection();
    std::printf("connected\n");
    QByteArray heard;
    QDeadlineTimer deadline(3000);
    // Ends when the client hangs up, or after three seconds if it stays connected, so the parent's
    // wait for this process is bounded.
    while (!deadline.hasExpired() && peer->state() == QLocalSocket::ConnectedState) {
        if (peer->waitForReadyRead(100))
            heard += peer->readAll();
    }
    // Bytes that came in just before the disconnect can still be in the socket's buffer after the
    // loop ends.
    heard += peer->readAll();
    std::printf("heard:%s\n", heard.constData());
    std::fflush(stdout);
}

TEST(InstanceHandoff, ALineTooLongOrNotUtf8IsRefused)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("activation");
    ActivationServer server;
    ASSERT_TRUE(server.listen(socketPath));
    QStringList heard;
    QObject::connect(&server, &ActivationServer::activated, [&](const QString& link) { heard.append(link); });
    LogCapture logs;
    // The longest link a later start may hand over just fits.
    const QByteArray longest = "zuvi://install-config?url=" + QByteArray(AppLinks::kMaxLinkLength - 26, 'y');
    for (const QByteArray& line : { QByteArray("zuvi://install-config?url=a\xff\xfe"
                                               "b\n"),
                                    QByteArray(100000, 'x') + '\n', longest + "y\n", longest + '\n',
                                    QByteArray("zuvi://install-config?url=ok\n") }) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(line);
        // The server closes the connection after each line, accepted or refused. Waiting for this
        // keeps the lines in order, which the comparison of `heard` relies on.
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10s));
    }
    spin(100ms);
    EXPECT_EQ(heard, (QStringList { QString::fromLatin1(longest), "zuvi://install-config?url=ok" }));
    EXPECT_EQ(logs.count("[instance] refused a line that is not UTF-8"), 1);
}

// Run as a separate process by the tests above: a later start.
TEST(InstanceHandoff, DISABLED_PeerHandsOverItsLink)
{
    const QString lockPath = qEnvironmentVariable("KESTIVO_PEER_LOCK");
    // Stops the helper when it is run without a parent that set the environment.
    ASSERT_FALSE(lockPath.isEmpty());
    SingleInstanceLock lock(lockPath);
    ActivationServer server;
    AppLinks links;
    InstanceHandoff handoff { lock, server, links, qEnvironmentVariable("KESTIVO_PEER_SOCKET"), {} };
    // Passes for both `handedOver` and `unanswered`. Whether the link really arrived is for the
    // parent test to check.
    EXPECT_NE(await(handoff.start(qEnvironmentVariable("KESTIVO_PEER_LINK"))), InstanceHandoff::Outcome::first);
}

TEST(InstanceHandoff, AStartWhileTheFirstIsNotYetListeningHandsOverOnceItListens)
{
    // The first copy has taken the lock but not begun to listen: a later
    // start in that moment must neither lose its link nor claim it arrived.
    QTemporaryDir dir;
    const QString lockPath = dir.filePath("Zuvi.lock");
    const QString socketPath = dir.filePath("activation");
    SingleInstanceLock firstLock(lockPath);
    ASSERT_TRUE(await(firstLock.acquire()));
    ActivationServer firstServer;
    AppLinks firstLinks;
    QStringList arrived;
    QObject::connect(&firstLinks, &AppLinks::uriReceived, [&](const QUrl& uri) { arrived.append(uri.toString()); });
    InstanceHandoff first { firstLock, firstServer, firstLinks, socketPath, {} };

    SingleInstanceLock laterLock(lockPath);
    ActivationServer laterServer;
    AppLinks laterLinks;
    InstanceHandoff later { laterLock, laterServer, laterLinks, socketPath, {} };
    // The task is kept and not awaited, because it cannot finish until the first copy listens, and
    // that is started further down in this same function.
    auto laterStart = later.start(QString("zuvi://install-config?url=later"));
    spin(300ms);
    // The lock is already held by `firstLock`, and acquiring it again through the same object
    // succeeds, so this start still counts as the first.
    ASSERT_EQ(await(first.start(QString("zuvi://install-config?url=first"))), InstanceHandoff::Outcome::first);
    EXPECT_EQ(await(std::move(laterStart)), InstanceHandoff::Outcome::handedOver);
    ASSERT_TRUE(waitUntil([&] { return arrived.size() == 2; }));
    // The first copy's own link comes through the same signal as the handed-over one, and comes
    // before it.
    EXPECT_EQ(arrived, (QStringList { "zuvi://install-config?url=first", "zuvi://install-config?url=later" }));

    // A first copy that never listens: the later start says it handed nothing.
    SingleInstanceLock silentLock(dir.filePath("silent/Zuvi.lock"));
    // The lock is held but no server is ever started on the matching socket, so the later start
    // has to give up by itself and report `unanswered`.
    ASSERT_TRUE(await(silentLock.acquire()));
    SingleInstanceLock unheardLock(dir.filePath("silent/Zuvi.lock"));
    InstanceHandoff unheard { unheardLock, laterServer, laterLinks, dir.filePath("silent/activation"), {} };
    LogCapture logs;
    EXPECT_EQ(await(unheard.start(QString("zuvi://install-config?url=lost"))), InstanceHandoff::Outcome::unanswered);
    EXPECT_EQ(logs.count("[instance] the running copy did not take the hand-over"), 1);
}

/// One round of the race below: `kTrials` homes, two starts each.
void raceRound(const QTemporaryDir& dir, int round)
{
    constexpr int kTrials = 4;
    struct Start {
        std::unique_ptr<QProcess> process;
        QString link;
        QByteArray output;
    };
    std::vector<Start> starts(2 * kTrials);
    for (int i = 0; i < 2 * kTrials; ++i) {
        // Starts come in pairs that share a home: in round 1, indexes 4 and 5 both use `1-2`, with
        // links ending in `t1x2a` and `t1x2b`.
        const QString home = dir.filePath(QStringLiteral("%1-%2").arg(round).arg(i / 2));
        ASSERT_TRUE(QDir().mkpath(home));
        Start& start = starts[i];
        start.link
            = QStringLiteral("zuvi://install-config?url=t%1x%2%3").arg(round).arg(i / 2).arg(i % 2 ? "b" : "a");
        start.process.reset(startPeer(home + "/Zuvi.lock", home + "/activation", start.link));
        // Replaces the mode set by startPeer(): standard output is read here for the protocol
        // lines, while errors still go to the console.
        start.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTestProgram(*start.process);
        start.process->start(
            QCoreApplication::applicationFilePath(),
            { "--gtest_also_run_disabled_tests", "--gtest_filter=InstanceHandoff.DISABLED_RacingStart" });
    }
    // Output can arrive in pieces, and reading it removes it from the process, so it is gathered
    // in `output` across all the waits.
    const auto collect = [&] {
        for (Start& start : starts)
            start.output += start.process->readAllStandardOutput();
    };
    // The instants are chosen after every child has reported, so that differing start-up times do
    // not decide the race.
    ASSERT_TRUE(waitUntil(
        [&] {
            collect();
            return std::all_of(starts.begin(), starts.end(),
                               [](const Start& s) { return s.output.contains("ready\n"); });
        },
        60s));

    // Each pair leaves its gate at one instant of its own, 50 ms apart.
    const auto base = std::chrono::system_clock::now() + 300ms;
    for (int i = 0; i < 2 * kTrials; ++i) {
        const auto instant = base + (i / 2) * 50ms;
        // The instant is sent as microseconds since the epoch of the system clock, which the
        // children share with this process. With the 300 ms lead, pair 0 goes at `base` and pair 3
        // at `base` plus 150 ms.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch());
        starts[i].process->write(QByteArray::number(qint64(micros.count())) + '\n');
    }
    // Pushes the instants into the pipes now. Left to the event loop, they might arrive after the
    // moment they name.
    for (Start& start : starts)
        start.process->waitForBytesWritten(5000);
    ASSERT_TRUE(waitUntil(
        [&] {
            collect();
            return std::all_of(starts.begin(), starts.end(),
                               [](const Start& s) { return s.process->state() == QProcess::NotRunning; });
        },
        60s));
    collect();

    // Picks the one result line out of the test framework's own output. An empty result sorts
    // before `first`, so a child that printed none fails the assertion on outcomes[0].
    const auto outcomeOf = [](const QByteArray& output) {
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("first ") || line.startsWith("later "))
                return QString::fromUtf8(line);
        }
        return QString();
    };
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", trial " << trial);
        QStringList outcomes { outcomeOf(starts[2 * trial].output), outcomeOf(starts[2 * trial + 1].output) };
        outcomes.sort(); // "first ..." before "later ..."
        ASSERT_TRUE(outcomes[0].startsWith("first ")) << outcomes.join(" | ").toStdString();
        // Drops the six characters of `first ` and leaves the links. Exactly two entries
        // containing both links means that none was lost and none came twice.
        const QStringList arrived = outcomes[0].mid(6).split(' ', Qt::SkipEmptyParts);
        EXPECT_EQ(arrived.size(), 2) << outcomes[0].toStdString();
        EXPECT_TRUE(arrived.contains(starts[2 * trial].link)) << outcomes[0].toStdString();
        EXPECT_TRUE(arrived.contains(starts[2 * trial + 1].link)) << outcomes[0].toStdString();
        EXPECT_EQ(outcomes[1], "later handed");
    }
}

// Twenty trials in rounds of four: forty copies of a sanitized test program
// at once would take the machine's memory, not test the hand-over.
TEST(InstanceHandoff, TwoStartsAtTheSameInstantBothLinksReachTheFirst)
{
    QTemporaryDir dir;
    for (int round = 0; round < 5; ++round) {
        raceRound(dir, round);
        // A failed ASSERT inside raceRound() returns from that function alone, so the loop has to
        // check for it before starting more processes.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Run by the test above, two for each home: starts that race for it. Both
// wait for the instant they are given and then start at once.
TEST(InstanceHandoff, DISABLED_RacingStart)
{
    SingleInstanceLock lock(qEnvironmentVariable("KESTIVO_PEER_LOCK"));
    ActivationServer server;
    AppLinks links;
    QStringList arrived;
    QObject::connect(&links, &AppLinks::uriReceived, [&](const QUrl& uri) { arrived.append(uri.toString()); });
    InstanceHandoff handoff { lock, server, links, qEnvironmentVariable("KESTIVO_PEER_SOCKET"), {} };
    std::printf("ready\n");
    std::fflush(stdout);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    const std::chrono::system_clock::time_point instant { std::chrono::microseconds(std::atoll(line)) };
    // A sleep can wake late, so it ends 2 ms early and the loop below spins through the rest. Both
    // starts then leave much closer together.
    std::this_thread::sleep_until(instant - 2ms);
    while (std::chrono::system_clock::now() < instant) { }
    const InstanceHandoff::Outcome outcome = await(handoff.start(qEnvironmentVariable("KESTIVO_PEER_LINK")));
    if (outcome == InstanceHandoff::Outcome::first) {
        // The first copy's own link counts as one of the two. On a timeout it still prints what
        // arrived, and the parent then sees the wrong number.
        waitUntil([&] { return arrived.size() >= 2; }, 10s);
        spin(200ms); // a link that came twice would show
        std::printf("first %s\n", qPrintable(arrived.join(' ')));
    } else {
        std::printf("later %s\n", outcome == InstanceHandoff::Outcome::handedOver ? "handed" : "unanswered");
    }
    std::fflush(stdout);
}

TEST(InstanceHandoff, LinkFromArguments)
{
    EXPECT_EQ(InstanceHandoff::linkFromArguments({ "--hidden", "zuvi://install-config?url=a" }),
              QString("zuvi://install-config?url=a"));
    // `C:/x` could be read as a URL with the scheme `c`, but a drive path must not be taken for a
    // link.
    EXPECT_EQ(InstanceHandoff::linkFromArguments({ "C:/x", "plain" }), std::nullopt);
}

} // namespace
