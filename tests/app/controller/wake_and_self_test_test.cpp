// After a resume a connected client re-checks its core; the connectivity
// self-test explains "connected but no speed". Both run against the
// stand-in core; the self-test's probes go to loopback peers (TLS with a
// certificate authority made for the test and trusted by the probe only).

#include "controller_fixture.h"

#include "app/connectivity/connectivity_probe.h"
#include "common/log/in_app_log.h"
#include "desktop/gsettings_proxy.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"

#include <QDir>
#include <QHttpServerResponse>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

/// A certificate authority and a leaf for localhost and 127.0.0.1, made
/// once by the openssl tool. Everything is read into memory, so the folder
/// with the keys goes as soon as they are made: the certificates live until
/// the test program ends and are never destroyed.
struct TestCertificates {
    // The self-test's probe gets this certificate as an extra authority, which is what makes the
    // leaf acceptable to it. A probe built without it refuses the same leaf.
    QSslCertificate authority;
    QSslCertificate leaf;
    QSslKey key;

    // Runs openssl three times: a self-signed authority, then a key and signing request for the
    // leaf, then the authority's signature on that request. The order matters, because the last
    // step reads ca.pem, ca.key and leaf.csr from the earlier ones.
    TestCertificates()
    {
        QTemporaryDir dir;
        // Runs one openssl command inside the temporary folder, so that the bare file names in the
        // arguments are found there.
        const auto run = [&dir](const QStringList& args) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir.path());
            openssl.start(QStringLiteral("openssl"), args);
            openssl.waitForFinished(60000);
            return openssl.exitCode() == 0;
        };
        QFile ext(dir.filePath("ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        // "-nodes" leaves the key without a passphrase, so that QSslKey can read it below without
        // being given one.
        const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        run(QStringList { "req", "-x509" } + ec
            + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Kestivo Test CA" });
        run(QStringList { "req" } + ec
            + QStringList { "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=localhost" });
        run({ "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
              "leaf.pem", "-days", "2", "-extfile", "ext" });
        authority = load(dir, "ca.pem");
        leaf = load(dir, "leaf.pem");
        QFile keyFile(dir.filePath("leaf.key"));
        keyFile.open(QIODevice::ReadOnly);
        // QSslKey has to be told the algorithm; Ec matches the prime256v1 key requested above.
        key = QSslKey(&keyFile, QSsl::Ec);
    }
    static QSslCertificate load(const QTemporaryDir& dir, const char* name)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::ReadOnly);
        return QSslCertificate(&file, QSsl::Pem);
    }
};

/// Completes a TLS handshake on every connection to 127.0.0.1.
class TlsPeer : public QTcpServer {
public:
    // Port 0 lets the system pick a free port, which callers read with serverPort(). Only a
    // reference to the certificates is kept, so they must outlive the peer.
    explicit TlsPeer(const TestCertificates& certificates)
        : m_certificates(certificates)
    {
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    // Wraps the raw descriptor in a TLS socket, in place of the plain socket the base class would
    // queue. Certificate and key are set before encryption starts, since the handshake presents
    // them. The handshake itself proceeds in the event loop, so it moves on while a test awaits
    // something.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificates.leaf);
        socket->setPrivateKey(m_certificates.key);
        // Frees a socket as soon as its client leaves; those still open are children of the server
        // and go with it.
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    const TestCertificates& m_certificates;
};

const TestCertificates& certificates()
{
    static const TestCertificates* made = new TestCertificates; // shared by the tests of the program
    return *made;
}

class WakeAndSelfTest : public ControllerFixture {
protected:
    // The members are built before this body runs, so the TLS peer already listens and its port
    // can be read here.
    WakeAndSelfTest()
    {
        // The handler holds a pointer to this fixture, so the destructor has to remove it before
        // logLines is gone.
        setInAppLogHandler([this](LogLevel, const QString& payload, const QString&) { logLines.append(payload); });
        setAppReady(true);
        check.route("/generate_204", [] { return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent); });
        const quint16 checkPort = check.listen(QHostAddress::LocalHost);
        // The first host reaches the TLS peer. The second uses the same port on another loopback
        // address, where the peer does not listen, and so yields the failing line the self-test is
        // expected to print.
        desktop.selfTest.probeHosts = { QStringLiteral("localhost"), QStringLiteral("127.0.0.2") };
        desktop.selfTest.probePort = tls.serverPort();
        desktop.selfTest.checkUrl = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(checkPort);
        desktop.selfTest.probe.extraAuthorities = { certificates().authority };
        desktop.networkTypes = []() -> QCoro::Task<QStringList> { co_return QStringList { "wifi", "ethernet" }; };
        desktop.proxy = &gsettings;
        desktop.logSink = sink.get();
    }
    ~WakeAndSelfTest() override
    {
        // The pid stays 0 unless a test froze a core, and the check is needed because kill() with
        // pid 0 signals the whole process group, this program included. A stopped process acts on
        // a SIGTERM only once it is continued.
        if (frozen)
            ::kill(frozen, SIGCONT);
        setAppReady(false);
        setInAppLogHandler({});
    }

    // Brings the controller to the connected state. The profile and the port are settled before
    // the controller exists, and init() completes before the status is switched on. A set start
    // time is the sign that the connection was made.
    void connectWith(const QByteArray& yaml)
    {
        storeProfile(QStringLiteral("1"), yaml);
        useFreeMixedPort();
        makeController();
        await(controller->init());
        await(controller->updateStatus(true));
        ASSERT_TRUE(lifecycle->startTime());
    }
    // Counts the lines that contain the text, not its occurrences, so a line holding it twice
    // counts once.
    qsizetype logged(const QString& text) const
    {
        return std::count_if(logLines.begin(), logLines.end(), [&](const QString& l) { return l.contains(text); });
    }
    bool coreAnswers() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(mixedPort()));
        return socket.waitForConnected(2000);
    }
    /// Freezes the core: it no longer answers, yet no crash watch sees it
    /// end, so only the re-check can bring a new one.
    void freezeCore()
    {
        // Exactly one core must run, or it would be unclear which one was frozen. The pid is kept
        // for the destructor and for telling the old core from a rebuilt one. SIGSTOP cannot be
        // caught or ignored.
        const auto cores = processesOf(corePath());
        ASSERT_EQ(cores.size(), 1);
        frozen = cores.first();
        ::kill(frozen, SIGSTOP);
    }
    QStringList logLines;
    pid_t frozen = 0;
    TlsPeer tls { certificates() };
    QHttpServer check;
    GsettingsProxy gsettings;
};

TEST_F(WakeAndSelfTest, NothingWhileDisconnected)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    // Only init() runs and the status is never switched on, so the wake check must leave without a
    // single "[wake]" line.
    await(controller->init());
    await(controller->reverifyCoreAfterWake());
    EXPECT_EQ(logged("[wake]"), 0);
}

TEST_F(WakeAndSelfTest, TwoResumesGiveOneCheckOfALiveCore)
{
    connectWith(profileYaml());
    // Both calls are made before either is awaited, so the second overlaps the first. Awaiting
    // them in reverse order shows that the second finishes in its own right, while the log must
    // still hold one check.
    auto first = controller->reverifyCoreAfterWake();
    auto second = controller->reverifyCoreAfterWake();
    await(std::move(second));
    await(std::move(first));
    EXPECT_EQ(logged("[wake] 唤醒,核仍活;清 DNS 缓存 + 陈旧连接让新链路重拨"), 1);
    EXPECT_EQ(logged("[wake] 唤醒后核已死"), 0);
    EXPECT_TRUE(lifecycle->startTime());
}

TEST_F(WakeAndSelfTest, ADeadCoreIsRebuilt)
{
    connectWith(profileYaml());
    freezeCore();
    await(controller->reverifyCoreAfterWake());
    EXPECT_EQ(logged("[wake] 唤醒后核已死(睡眠/后台中被回收),整重启"), 1);
    EXPECT_TRUE(lifecycle->startTime());
    EXPECT_TRUE(await(core->coreAlive()));
    const auto cores = processesOf(corePath());
    EXPECT_EQ(cores.size(), 1);
    // One core with a pid other than the frozen one means it was replaced, not merely woken up.
    EXPECT_FALSE(cores.contains(frozen));
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();
}

TEST_F(WakeAndSelfTest, AFailedRebuildEndsDisconnectedWithoutAToast)
{
    connectWith(profileYaml());
    freezeCore();
    // The frozen process keeps running from its unlinked file, but no new core can be started from
    // that path, so the rebuild has to fail.
    QFile::remove(corePath());
    await(controller->reverifyCoreAfterWake());
    EXPECT_EQ(logged("[wake] 唤醒后核已死(睡眠/后台中被回收),整重启"), 1);
    EXPECT_FALSE(lifecycle->startTime());
    EXPECT_FALSE(runTime());
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();
}

TEST_F(WakeAndSelfTest, SelfTestFollowsNestedGroupsAndJudgesTheRouting)
{
    // MATCH leads to Outer, whose first member is Inner, whose first member is A. Nothing is
    // chosen by hand, so the expected exit "A" appears only if both groups are followed.
    connectWith("mode: rule\n"
                "proxies:\n"
                "  - {name: A, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: p}\n"
                "proxy-groups:\n"
                "  - {name: Outer, type: select, proxies: [Inner, DIRECT]}\n"
                "  - {name: Inner, type: select, proxies: [A, DIRECT]}\n"
                "rules:\n"
                "  - MATCH,Outer\n");
    // The address names no port, yet the subscription line is expected with the TLS peer's port,
    // because probePort applies here too. The token in the query is the text that must not reach
    // the log file.
    holders->get(profilesProvider).setProfile([&] {
        Profile profile = *global->config().currentProfile();
        profile.url = QStringLiteral("https://127.0.0.1/api/v1/client/subscribe?token=secret");
        return profile;
    }());
    // The verdict further down rests on this: the app's switch says the proxy is on while the
    // desktop still has none.
    ASSERT_EQ(ScopedDesktopEnv::gsettingsGet("org.gnome.system.proxy", "mode"), QStringLiteral("'none'"));

    const QStringList lines = await(controller->runConnectivitySelfTest()).split('\n');
    const QString port = QString::number(tls.serverPort());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("# 连接自检 @ "));
    EXPECT_EQ(lines[1], "# 判定\"没速度\"卡在哪: 直连基线 / 订阅可达 / 选中节点出网");
    EXPECT_TRUE(lines.contains("[网络] 当前底层网络: wifi+ethernet"));
    // Gives the first line with this head, or an empty string, so a missing line fails the checks
    // on its size or ending.
    const auto lineStarting = [&](const QString& head) {
        for (const QString& line : lines) {
            if (line.startsWith(head))
                return line;
        }
        return QString();
    };
    const QString direct = lineStarting("[直连] localhost:" + port + "  DNS=");
    EXPECT_TRUE(direct.contains("ms(127.0.0.1)  TCP=") && direct.endsWith("ms  ✅")) << direct.toStdString();
    EXPECT_TRUE(lineStarting("[直连] 127.0.0.2:" + port + "  ❌ SocketException: ").size() > 0);
    EXPECT_TRUE(lineStarting("[订阅] 127.0.0.1:" + port + "  DNS=").endsWith("✅"));
    EXPECT_TRUE(lines.contains("[节点] selectedMap 为空(用户没手选过),改测内核当前出口"));
    EXPECT_TRUE(lineStarting("[节点] (内核当前出口) → A: ").size() > 0);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("[路由] app 意图: 已连接=true 系统代理开关=true TUN=false 代理端口=%1").arg(mixedPort())));
    EXPECT_TRUE(lines.contains("[路由] OS 实际系统代理: enabled=false server=(空)"));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("[路由] 经核心端口出网: HTTP 204（经 localhost:%1 出网成功）").arg(mixedPort())));
    // The verdict combines the three lines above: the app means to use the system proxy, the
    // desktop reports enabled=false, and the request through the core's port returned 204.
    EXPECT_TRUE(lineStarting("[路由] ⚠️ 实锤: 核心能出网但系统代理未生效").size() > 0);
    EXPECT_TRUE(lines.last().startsWith("# 解读: 直连全❌=本机网络/DNS"));

    // Every line went to the log file, scrubbed: the token stays out.
    await(sink->drainNow());
    QFile file(sink->currentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // Finding a self-test line first proves that the file was really written; otherwise the
    // missing token would show nothing.
    EXPECT_TRUE(written.contains(" [INFO   ] [SELFTEST] [节点] (内核当前出口) → A: "));
    EXPECT_FALSE(written.contains("secret"));
}

TEST_F(WakeAndSelfTest, SelfTestNamesADirectExit)
{
    connectWith(profileYaml());
    const QStringList lines = await(controller->runConnectivitySelfTest()).split('\n');
    EXPECT_TRUE(lines.contains("[节点] 当前出口是 DIRECT(内置直连/拒绝,不是真节点) → 流量没有走代理"));
    EXPECT_FALSE(lines.filter(" → DIRECT: ").size() > 0);
}

TEST_F(WakeAndSelfTest, SelfTestWhileDisconnectedGivesNoVerdict)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    await(controller->init());
    const QStringList lines = await(controller->runConnectivitySelfTest()).split('\n');
    // The intent is still reported once, but without a connection no warning may be drawn from it.
    EXPECT_TRUE(lines.filter("[路由] app 意图: 已连接=false").size() == 1);
    EXPECT_TRUE(lines.filter("[路由] ⚠️").isEmpty());
}

TEST_F(WakeAndSelfTest, NetworkChangeClearsDelaysAndRereadsTheLocalAddress)
{
    makeController();
    controller->setDelay(Delay { QStringLiteral("A"), QStringLiteral("http://x/"), 120 });
    ASSERT_FALSE(holders->get(delayDataSourceProvider).state().isEmpty());
    controller->clearDelayCacheForNetworkChange();
    EXPECT_TRUE(holders->get(delayDataSourceProvider).state().isEmpty());

    auto& localIp = holders->get(localIpProvider);
    // This address is reserved for documentation, so no real interface should carry it, and a
    // different value at the end must come from a fresh read.
    localIp.setValue(QStringLiteral("192.0.2.1"));
    auto updating = controller->updateLocalIp();
    // Checked before the task is awaited: the old address has to be dropped at once, not only when
    // the new one is known.
    EXPECT_EQ(localIp.state(), std::nullopt);
    await(std::move(updating));
    EXPECT_NE(localIp.state(), std::nullopt);
    EXPECT_NE(localIp.state(), QStringLiteral("192.0.2.1"));
}

TEST(ConnectivityProbeLimits, AHandshakeThatNeverEndsIsBoxed)
{
    // Accepts the connection and never answers the client's hello.
    QTcpServer silent;
    // Connecting succeeds because the port listens, so the wait falls in the TLS step. The 300 ms
    // limit then ends it, and the line must report a timeout, not a handshake error.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ConnectivityProbe::Options options;
    options.tlsLimit = 300ms;
    const ConnectivityProbe probe(options);
    const QString line = await(probe.probe(QStringLiteral("直连"), QStringLiteral("127.0.0.1"), silent.serverPort()));
    EXPECT_EQ(line, QStringLiteral("[直连] 127.0.0.1:%1  ❌ TimeoutException: 超时").arg(silent.serverPort()));
}

TEST(ConnectivityProbeLimits, AnUntrustedCertificateFailsTheProbe)
{
    TlsPeer peer(certificates());
    // Default options name no extra authority, so the leaf that passes in the self-test must fail
    // here, on trust alone.
    const ConnectivityProbe probe;
    const QString line = await(probe.probe(QStringLiteral("直连"), QStringLiteral("localhost"), peer.serverPort()));
    EXPECT_TRUE(line.startsWith(QStringLiteral("[直连] localhost:%1  ❌ HandshakeException: ").arg(peer.serverPort())))
        << line.toStdString();
}

} // namespace
