// The unreachable-panel diagnosis: every verdict from real probes on
// loopback, a resolver double for fake-IP answers and the desktop's proxy
// setting read through gsettings' key-file backend.

#include "../../desktop/desktop_env_fixture.h"
#include "account/config/board_config.h"
#include "account/panel/panel_diagnosis.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_exceptions.h"
#include "common/async/time_box.h"
#include "common/build_values.h"
#include "common/json.h"
#include "core/mihomo/http_client_error.h"
#include "desktop/os_proxy.h"
#include "desktop/proxy_platform.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/signin/panel_failure_services.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

// Reduces the desktop's real proxy setting to the three values the diagnosis takes. No reading
// stays no reading, and the foreign flag depends on ourPort: against 7890, a local proxy on 8888
// is foreign and one on 7890 is not.
QCoro::Task<std::optional<PanelDiagnosis::OsProxyReading>> desktopProxy(int ourPort)
{
    const std::optional<OsProxy> os = co_await readOsSystemProxy();
    if (!os)
        co_return std::nullopt;
    co_return PanelDiagnosis::OsProxyReading { os->enabled, os->port(), isForeignOsProxy(*os, ourPort) };
}

// Fixes the inputs of a diagnosis: loopback probe hosts, a resolver that returns `answers`, the
// core's state from `coreOn` and our port 7890. The proxy setting is read for real, so tests
// change it through setProxy.
class PanelDiagnosisTest : public test::PanelFixture {
protected:
    // The base class runs first because it resets the configuration this method then fills. The
    // panel list must be in place before configure and refresh, since refresh is what makes the
    // panel's address known to the diagnosis.
    void SetUp() override
    {
        PanelFixture::SetUp();
        ASSERT_TRUE(open.listen(QHostAddress::LocalHost));
        // The closed port comes first and the listening one second, so "internet=ok" also shows
        // that one dead endpoint does not decide the probe.
        setProbeHosts({ QStringLiteral("127.0.0.1:%1").arg(test::closedPort()),
                        QStringLiteral("127.0.0.1:%1").arg(open.serverPort()) });
        // Keeps each host it is asked for and returns a copy of the current answers, so a test can
        // change them between two diagnoses.
        PanelDiagnosis::resolver = [this](QString host) -> QCoro::Task<QStringList> {
            lookups << host;
            co_return QStringList(answers);
        };
        PanelDiagnosis::osProxyReader = desktopProxy;
        PanelDiagnosis::coreRunning = [this] { return coreOn; };
        PanelDiagnosis::ourMixedPort = [] { return std::optional<int>(7890); };
        setPanels({ QStringLiteral("https://panel.test") });
        configure();
        await(BoardConfig::refresh());
    }
    // The hooks are static and three of the lambdas' owners go away with the test, so they are
    // cleared before the fixture is destroyed. The probe list sits in a shared instance and would
    // otherwise carry over into later tests.
    void TearDown() override
    {
        BuildValues::instance().remove(QString::fromLatin1(PanelDiagnosis::kInternetEndpointsKey));
        PanelDiagnosis::resolver = nullptr;
        PanelDiagnosis::osProxyReader = nullptr;
        PanelDiagnosis::coreRunning = nullptr;
        PanelDiagnosis::ourMixedPort = nullptr;
        PanelFixture::TearDown();
    }
    static void setProbeHosts(const QStringList& hosts)
    {
        Json list = Json::array();
        for (const QString& host : hosts)
            list.push_back(host.toStdString());
        BuildValues::instance().set(QString::fromLatin1(PanelDiagnosis::kInternetEndpointsKey),
                                    QString::fromStdString(list.dump()));
    }
    // gsettings reads values in GVariant notation: texts need the inner single quotes, while the
    // port is a bare number. Without a host only the mode changes, and the host and port written
    // earlier stay in the settings.
    static void setProxy(const QString& mode, const QString& host = {}, int port = 0)
    {
        ASSERT_TRUE(test::ScopedDesktopEnv::gsettingsSet("org.gnome.system.proxy", "mode", "'" + mode + "'"));
        if (!host.isEmpty()) {
            ASSERT_TRUE(test::ScopedDesktopEnv::gsettingsSet("org.gnome.system.proxy.http", "host", "'" + host + "'"));
            ASSERT_TRUE(
                test::ScopedDesktopEnv::gsettingsSet("org.gnome.system.proxy.http", "port", QString::number(port)));
        }
    }

    test::ScopedDesktopEnv desktop;
    QTcpServer open;
    // An address from a documentation range, outside 198.18 and 198.19, so by default the panel's
    // name appears to resolve normally.
    QStringList answers { QStringLiteral("203.0.113.7") };
    QStringList lookups;
    bool coreOn = false;
};

TEST_F(PanelDiagnosisTest, EachVerdictFromItsProbes)
{
    setProxy("none");
    // With an endpoint answering, a normal address and no proxy, nothing on the user's side
    // explains the failure, which leaves the server.
    NetDiagnosis d = await(PanelDiagnosis::diagnosePanelUnreachable());
    EXPECT_EQ(d.verdict, NetVerdict::serverUnreachable);
    EXPECT_EQ(d.summary, "internet=ok panel_dns=ok os_proxy=off");
    // Before the panel client exists, the first panel URL is diagnosed.
    EXPECT_EQ(lookups, QStringList { "panel.test" });

    // Fake-IP answers while our core is off: another proxy app intercepts.
    answers = { "198.18.0.1" };
    d = await(PanelDiagnosis::diagnosePanelUnreachable());
    EXPECT_EQ(d.verdict, NetVerdict::hijacked);
    EXPECT_EQ(d.summary, "internet=ok panel_dns=fake-ip os_proxy=off");

    // With our core running the same answer falls through to the proxy test.
    coreOn = true;
    // Two inputs change together: the running core makes a fake-IP answer expected, and port 8888
    // differs from our 7890, so the proxy becomes the explanation.
    setProxy("manual", "127.0.0.1", 8888);
    d = await(PanelDiagnosis::diagnosePanelUnreachable());
    EXPECT_EQ(d.verdict, NetVerdict::otherProxy);
    EXPECT_EQ(d.summary, "internet=ok panel_dns=fake-ip os_proxy=:8888(other)");

    // Our own port is not another proxy.
    setProxy("manual", "127.0.0.1", 7890);
    // The fake-IP answer is still there, but with the core running and the proxy on our own port
    // neither counts against the network, and the verdict returns to the server.
    d = await(PanelDiagnosis::diagnosePanelUnreachable());
    EXPECT_EQ(d.verdict, NetVerdict::serverUnreachable);
    EXPECT_EQ(d.summary, "internet=ok panel_dns=fake-ip os_proxy=:7890");

    // No endpoint answers: offline, whatever the rest says.
    setProbeHosts({ QStringLiteral("127.0.0.1:%1").arg(test::closedPort()) });
    // The foreign proxy is set again on purpose: it gave otherProxy above, so the offline verdict
    // shows that the internet probe is judged first.
    setProxy("manual", "127.0.0.1", 8888);
    d = await(PanelDiagnosis::diagnosePanelUnreachable());
    EXPECT_EQ(d.verdict, NetVerdict::offline);
    EXPECT_TRUE(d.summary.startsWith("internet=fail panel_dns=fake-ip"));
}

// A literal address needs no lookup and a missing host has nothing to look up. The empty `lookups`
// shows that both are answered without calling the resolver.
TEST_F(PanelDiagnosisTest, NameResolutionProbe)
{
    EXPECT_EQ(await(PanelDiagnosis::panelDns(QStringLiteral("10.0.0.8"))), "ok");
    EXPECT_EQ(await(PanelDiagnosis::panelDns(std::nullopt)), "n/a");
    EXPECT_EQ(await(PanelDiagnosis::panelDns(QString())), "n/a");
    EXPECT_TRUE(lookups.isEmpty());
    // A lookup that ends normally but with no address counts as a failure, the same as one that
    // throws.
    answers.clear();
    EXPECT_EQ(await(PanelDiagnosis::panelDns(QStringLiteral("gone.test"))), "fail");
    // Without a co_return or co_await this lambda is an ordinary function, so it throws at the
    // call itself, before a task exists. panelDns has to turn that into "fail" as well.
    PanelDiagnosis::resolver = [](QString) -> QCoro::Task<QStringList> { throw std::runtime_error("lookup failed"); };
    EXPECT_EQ(await(PanelDiagnosis::panelDns(QStringLiteral("gone.test"))), "fail");
}

TEST(PanelDiagnosisRules, ProbeHostsComeFromTheBuildValues)
{
    using Endpoints = QList<PanelDiagnosis::Endpoint>;
    // The comparisons with this list include the order of the endpoints, not just their presence.
    const Endpoints shipped {
        { "223.5.5.5", 443 }, { "www.baidu.com", 443 }, { "cp.cloudflare.com", 443 }, { "www.gstatic.com", 443 }
    };
    EXPECT_EQ(PanelDiagnosis::defaultInternetEndpoints(), shipped);
    for (const char* blank : { "", " " })
        EXPECT_EQ(PanelDiagnosis::endpointsFromSetting(QString::fromLatin1(blank)), shipped) << blank;

    // The example build values ship the same four.
    QFile example(QStringLiteral(KESTIVO_SOURCE_DIR "/config/build-values.example.json"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const Json values = Json::parse(example.readAll().toStdString());
    const auto key = values.find(PanelDiagnosis::kInternetEndpointsKey);
    // Fatal, because the iterator is dereferenced next and must not be the end.
    ASSERT_NE(key, values.end());
    // The example holds the list as a text inside the JSON document, so it is unwrapped as a
    // string first and then parsed a second time by endpointsFromSetting.
    EXPECT_EQ(PanelDiagnosis::endpointsFromSetting(QString::fromStdString(key->get<std::string>())), shipped);

    // A host without a port gets 443, and the brackets that separate an IPv6 address from its port
    // are not part of the host: "[::1]:80" becomes "::1" and 80.
    EXPECT_EQ(PanelDiagnosis::endpointsFromSetting(R"(["127.0.0.1:8443", "probe.example", "[::1]:80"])"),
              (Endpoints { { "127.0.0.1", 8443 }, { "probe.example", 443 }, { "::1", 80 } }));

    // Eight repeats and the final entry make nine. The same host is accepted on its own above, so
    // the number of entries is the sole reason to refuse this list.
    const QString nine = QStringLiteral("[%1\"probe.example\"]").arg(QStringLiteral("\"probe.example\", ").repeated(8));
    // Each row is wrong in one way, so a lost check shows up under its own name. 65536 is one more
    // than the highest port.
    const struct {
        const char* name;
        QString text;
    } refused[] = {
        { "not JSON", QStringLiteral("223.5.5.5:443") },
        { "empty list", QStringLiteral("[]") },
        { "not texts", QStringLiteral(R"([{"host": "probe.example"}])") },
        { "no host", QStringLiteral(R"([":443"])") },
        { "port zero", QStringLiteral(R"(["probe.example:0"])") },
        { "port too large", QStringLiteral(R"(["probe.example:65536"])") },
        { "port not a number", QStringLiteral(R"(["probe.example:https"])") },
        { "a path", QStringLiteral(R"(["probe.example/x:443"])") },
        { "too many", nine },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that the text left by one row cannot satisfy the check of
        // the next.
        QString error;
        EXPECT_FALSE(PanelDiagnosis::endpointsFromSetting(c.text, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    // The probe reads the build values each time; a value it refuses leaves the shipped hosts.
    const QString name = QString::fromLatin1(PanelDiagnosis::kInternetEndpointsKey);
    // The value is changed twice without a reset in between, so a list kept from the first read
    // would fail the second expectation.
    BuildValues::instance().set(name, QStringLiteral(R"(["127.0.0.1:8443"])"));
    EXPECT_EQ(PanelDiagnosis::internetEndpoints(), (Endpoints { { "127.0.0.1", 8443 } }));
    BuildValues::instance().set(name, QStringLiteral("[]"));
    EXPECT_EQ(PanelDiagnosis::internetEndpoints(), shipped);
    BuildValues::instance().remove(name);
    EXPECT_EQ(PanelDiagnosis::internetEndpoints(), shipped);
}

TEST(PanelDiagnosisRules, FakeIpRange)
{
    const std::pair<const char*, bool> rows[] = {
        { "198.18.0.1", true }, { "198.19.255.254", true }, { "198.20.1.1", false },
        { "198.18.1", false },  { "10.18.0.1", false },     { "198.18.0.1.5", false },
    };
    for (const auto& [address, fake] : rows)
        EXPECT_EQ(PanelDiagnosis::isFakeIp(address), fake) << address;
}

TEST(PanelDiagnosisRules, NetworkAndTlsFailures)
{
    // Taking the error by value as `auto` keeps its exact class inside the exception pointer, so
    // the classification can go by type as well as by text.
    auto is = [](auto error) { return PanelDiagnosis::isNetworkFailure(std::make_exception_ptr(error)); };
    EXPECT_FALSE(PanelDiagnosis::isNetworkFailure(nullptr));
    EXPECT_TRUE(is(boardsdk::NetworkException(QStringLiteral("网络连接失败"))));
    EXPECT_TRUE(is(SdkNotReadyException()));
    // The kind decides for this class: a timeout means no answer came, whereas a bad response
    // means that something did answer.
    EXPECT_TRUE(is(HttpClientError::receiveTimeout(1000)));
    EXPECT_FALSE(is(HttpClientError(HttpErrorKind::badResponse, QStringLiteral("bad"))));
    EXPECT_TRUE(is(TimeoutException()));
    // The same words give true in a plain runtime_error below. An ApiException reports an answer
    // from the panel, so its type outweighs its text.
    EXPECT_FALSE(is(boardsdk::ApiException(QStringLiteral("Connection refused"), 500)));
    EXPECT_TRUE(is(std::runtime_error("Connection refused")));
    EXPECT_TRUE(is(std::runtime_error("Host panel.test not found")));
    EXPECT_FALSE(is(std::runtime_error("余额不足")));

    auto tls = [](const char* text) {
        return PanelDiagnosis::isTlsFailure(std::make_exception_ptr(std::runtime_error(text)));
    };
    EXPECT_TRUE(tls("SSL handshake failed: The host name did not match any of the valid hosts for this certificate"));
    EXPECT_TRUE(tls("CERTIFICATE_VERIFY_FAILED"));
    // The word alone is not enough; the two texts above name a failed handshake or a failed
    // verification.
    EXPECT_FALSE(tls("certificate"));
    EXPECT_FALSE(PanelDiagnosis::isTlsFailure(nullptr));
}

TEST(PanelDiagnosisRules, InitFailText)
{
    const QString connFailed = QStringLiteral("Can't reach the server, please check your network and retry");
    // One set of inputs is changed step by step, so each expectation also depends on the
    // assignments before it.
    InitFailInputs in;
    in.checkingText = QStringLiteral("Checking network…");
    in.connFailedText = connFailed;
    in.fallbackText = QStringLiteral("Please check network and retry");
    in.diagnosisMessage = QStringLiteral("Unable to reach the server. Please try again later.");
    // Stands for a translation table with a single entry; a text it does not know comes back
    // unchanged.
    in.translate = [](const QString& text) { return text == "网络连接失败" ? QStringLiteral("Network failed") : text; };

    // While the diagnosis runs, the checking text is shown. Afterwards, with neither message nor
    // verdict, the fallback appears.
    in.diagnosing = true;
    EXPECT_EQ(initFailText(in), in.checkingText);
    in.diagnosing = false;
    EXPECT_EQ(initFailText(in), in.fallbackText);
    // With no verdict yet, the message is shown as received, although a translation exists.
    in.errorMessage = QStringLiteral("网络连接失败");
    EXPECT_EQ(initFailText(in), "网络连接失败");

    in.diagnosis = NetDiagnosis { NetVerdict::serverUnreachable, {} };
    // A translated message gives way to the diagnosis; one without a
    // translation, or a TLS failure, is shown as it is.
    EXPECT_EQ(initFailText(in), in.diagnosisMessage);
    in.errorMessage = QStringLiteral("SSL handshake failed: certificate has expired");
    // This translation changes whatever it is given, so a missing entry cannot be the reason the
    // TLS message stays.
    in.translate = [](const QString&) { return QStringLiteral("translated"); };
    EXPECT_EQ(initFailText(in), *in.errorMessage);
    in.errorMessage = QStringLiteral("面板维护中");
    in.translate = [](const QString& text) { return text; };
    EXPECT_EQ(initFailText(in), "面板维护中");
    // The generic connection text also gives way, although `translate` now returns its input
    // unchanged: it is recognised by comparison with connFailedText.
    in.errorMessage = connFailed;
    EXPECT_EQ(initFailText(in), in.diagnosisMessage);
    in.errorMessage = QStringLiteral("面板维护中");
    // Under serverUnreachable this same message was kept. A hijacked verdict blames the user's own
    // network, so the diagnosis replaces even the panel's words.
    in.diagnosis = NetDiagnosis { NetVerdict::hijacked, {} };
    EXPECT_EQ(initFailText(in), in.diagnosisMessage);
}

} // namespace

namespace {

TEST_F(PanelDiagnosisTest, TheFailureDialogsServicesUseTheDiagnosis)
{
    setProxy("none");
    PanelFailureServices services;
    const NetDiagnosis d = await(services.diagnosePanelUnreachable());
    EXPECT_EQ(d.summary, "internet=ok panel_dns=ok os_proxy=off");
    EXPECT_TRUE(services.isNetworkFailure(std::make_exception_ptr(std::runtime_error("Connection refused"))));
    EXPECT_TRUE(services.isTlsFailure(std::make_exception_ptr(std::runtime_error("SSL handshake failed"))));
    EXPECT_THROW(await(services.exportLogs()), std::runtime_error);
}

} // namespace
