// The network check against real peers: nginx over HTTPS with a test
// authority, the stand-in core's mixed port and the system resolver. While
// the application counts as connected, its proxy rule sends every request
// through the core: the direct pass must still reach nginx without it.

#include "diagnostics/net_check.h"
#include "net_check_fakes.h"
#include "net_check_peers_fixture.h"

#include "common/http_environment.h"
#include "common/zuvi_http_overrides.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"
#include "support/loopback_port.h"
#include "support/qt_printers.h"

#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

class NetCheckPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        nginx = new TlsNginx();
        // A failed start leaves the pointer null, which is the mark SetUp reads to skip each test.
        if (!nginx->start()) {
            delete nginx;
            nginx = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete nginx;
        nginx = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies may use nginx without a
        // null check. TearDown still runs.
        if (!nginx)
            GTEST_SKIP() << "nginx or openssl is not available";
    }
    void TearDown() override
    {
        // Both settings are process-wide. Left in place, they would send the next test's requests
        // to the port of a core that has already ended.
        HttpEnvironment::install({});
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    static QList<QUrl> probes()
    {
        // Three requests per pass, which is where the counts of 3 and 6 in the first test come
        // from.
        return { nginx->url("/generate_204"), nginx->url("/generate_204"), nginx->url("/library/test/success.html") };
    }
    static QStringList sources(const QStringList& lines)
    {
        QStringList out;
        for (const auto& line : lines)
            out.append(line.section(u' ', 0, 0));
        return out;
    }
    static qint64 coreTraffic(const StandInCoreProcess& core)
    {
        // A snapshot without the two totals adds up to -2, which fails both the comparison with 0
        // and the one for more than 0, so a missing answer cannot pass as an idle core.
        const Json snapshot = core.connections();
        return snapshot.value("uploadTotal", qint64(-1)) + snapshot.value("downloadTotal", qint64(-1));
    }

    NetCheck check { NetCheck::systemDeps() };
    static inline TlsNginx* nginx = nullptr;
};

TEST_F(NetCheckPeers, TheDirectPassLeavesTheCoreAloneWhileConnectedAndTheSecondPassUsesIt)
{
    StandInCoreProcess core;
    ASSERT_TRUE(core.start());
    // Connected as the application sees it: its rule names the core's port.
    HttpEnvironment environment;
    environment.isConnected = [] { return true; };
    // The port is copied into the closure because the installed environment outlives the core,
    // which ends with the test body, before TearDown.
    environment.mixedPort = [port = core.mixedPort()] { return port; };
    HttpEnvironment::install(environment);
    ZuviHttpOverrides::install();
    ASSERT_EQ(coreTraffic(core), 0);

    for (const QUrl& url : probes()) {
        const NetCheckStep step = await(check.checkHttp(url, NetCheckRoute::direct()));
        EXPECT_TRUE(step.ok) << step.detail.toStdString();
        EXPECT_EQ(step.label, "localhost");
        EXPECT_GE(step.elapsedMs, 0);
    }
    const QStringList direct = nginx->requests();
    EXPECT_EQ(sources(direct), QStringList(3, "127.0.0.1")) << direct.join(" | ").toStdString();
    EXPECT_EQ(coreTraffic(core), 0) << "nothing passed the core";

    for (const QUrl& url : probes()) {
        const NetCheckStep step = await(check.checkHttp(url, NetCheckRoute::throughCore(core.mixedPort())));
        EXPECT_TRUE(step.ok) << step.detail.toStdString();
    }
    const QStringList all = nginx->requests();
    // Stops the test here on a wrong count, because mid(3) below relies on the direct pass filling
    // the first three entries.
    ASSERT_EQ(all.size(), 6) << all.join(" | ").toStdString();
    EXPECT_EQ(sources(all.mid(3)), QStringList(3, "127.0.0.2")) << all.join(" | ").toStdString();
    EXPECT_GT(coreTraffic(core), 0);
}

TEST_F(NetCheckPeers, RealVerdicts)
{
    NetCheckStep step = await(check.checkHttp(nginx->url("/library/test/success.html"), NetCheckRoute::direct()));
    EXPECT_EQ(step.detail, "HTTP 200");
    // Redirects are followed: the final status counts.
    step = await(check.checkHttp(nginx->url("/moved"), NetCheckRoute::direct()));
    EXPECT_TRUE(step.ok);
    EXPECT_EQ(step.detail, "HTTP 204");
    step = await(check.checkHttp(nginx->url("/teapot"), NetCheckRoute::direct()));
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.detail, "HTTP 418");
    EXPECT_GE(step.elapsedMs, 0);

    // With a literal host in the URL, the label must be that literal and no longer "localhost".
    QUrl closed = nginx->url("/generate_204", "127.0.0.1");
    closed.setPort(unusedPort());
    step = await(check.checkHttp(closed, NetCheckRoute::direct()));
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.label, "127.0.0.1");
    // Without an HTTP answer the elapsed field stays 0 and the time goes into the detail instead,
    // in the form "3ms — Connection refused".
    EXPECT_EQ(step.elapsedMs, 0);
    EXPECT_TRUE(step.detail.contains("ms — ")) << step.detail.toStdString();
    EXPECT_TRUE(step.detail.contains("refused", Qt::CaseInsensitive)) << step.detail.toStdString();
}

TEST_F(NetCheckPeers, TheSystemResolverFlagsLoopbackAndPrivateLiterals)
{
    const auto local = await(check.checkDns("localhost"));
    ASSERT_FALSE(local.isEmpty());
    // One matching line is enough: the system may also resolve localhost to ::1, which is not
    // flagged.
    EXPECT_TRUE(std::any_of(local.cbegin(), local.cend(), [](const NetCheckStep& s) {
        return s.label == "A" && !s.ok && s.detail == "127.0.0.1 [suspected pollution: private/reserved range]";
    }));
    EXPECT_TRUE(std::none_of(local.cbegin(), local.cend(), [](const NetCheckStep& s) { return s.label == "DNS"; }));

    const auto literal = await(check.checkDns("10.1.2.3"));
    ASSERT_EQ(literal.size(), 1);
    EXPECT_EQ(literal[0].label, "A");
    EXPECT_FALSE(literal[0].ok);
    EXPECT_EQ(literal[0].detail, "10.1.2.3 [suspected pollution: private/reserved range]");
}

using test::Afterlife;

/// The scripted resolver answering a turn later, as a real one answers from
/// the event loop.
class LateResolver : public ScriptedResolver {
public:
    explicit LateResolver(std::shared_ptr<Afterlife> life)
        : m_life(std::move(life))
    { }
    // Not a coroutine itself, so note() runs at the moment of the call, before the scripted answer
    // is prepared. The extra turn makes the caller really suspend, which gives a point at which to
    // destroy it.
    QCoro::Task<NetCheckLookup> lookup(QString host, std::chrono::milliseconds timeout) override
    {
        m_life->note();
        return aTurnAfter(ScriptedResolver::lookup(std::move(host), timeout));
    }

private:
    std::shared_ptr<Afterlife> m_life;
};

class CountedHttp : public QtNetCheckHttp {
public:
    explicit CountedHttp(std::shared_ptr<Afterlife> life)
        : m_life(std::move(life))
    { }
    QCoro::Task<NetCheckHttpOutcome> get(QUrl url, NetCheckRoute route, std::chrono::milliseconds timeout) override
    {
        m_life->note();
        return QtNetCheckHttp::get(std::move(url), route, timeout);
    }

private:
    std::shared_ptr<Afterlife> m_life;
};

/// The check under test, marking its end for its peers.
struct WatchedCheck {
    WatchedCheck(NetCheck::Deps deps, std::shared_ptr<Afterlife> life)
        : check(std::move(deps))
        , life(std::move(life))
    { }
    // The body runs before the members are destroyed, so a call to a peer made while the check is
    // being torn down already finds the mark set.
    ~WatchedCheck() { life->gone = true; }
    NetCheck check;
    std::shared_ptr<Afterlife> life;
};

TEST_F(NetCheckPeers, DestroyedAtAnyAwaitACheckEndsWithoutAskingItsPeersAgain)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(NetCheck&)> run;
    };
    const Case cases[] = {
        { "a clean answer, then the made-up subdomain",
          [](NetCheck& check) -> QCoro::Task<> { co_await check.checkDns(QStringLiteral("example.test")); } },
        { "one GET answered by nginx",
          [](NetCheck& check) -> QCoro::Task<> {
              co_await check.checkHttp(nginx->url("/generate_204"), NetCheckRoute::direct());
          } },
    };
    // Keeps each run's record alive after its check has gone, so that calls arriving late can
    // still be counted at the end.
    std::vector<std::shared_ptr<Afterlife>> lives;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyAtEachTurn<WatchedCheck, void>(
            [&] {
                auto life = std::make_shared<Afterlife>();
                lives.push_back(life);
                auto resolver = std::make_shared<LateResolver>(life);
                // The made-up subdomain has no scripted answer. The ordinary address given here is
                // what makes the check go on to that second lookup.
                resolver->answers.insert(QStringLiteral("example.test"),
                                         ScriptedResolver::addresses({ "93.184.216.34" }));
                // The clock is noted like the two peers, so reading the time after the end counts
                // as well.
                NetCheck::Deps deps { resolver, std::make_shared<CountedHttp>(life), [life] {
                                         life->note();
                                         return qint64(1'700'000'000'000'000);
                                     } };
                return std::make_unique<WatchedCheck>(std::move(deps), life);
            },
            [&](WatchedCheck& w) { return c.run(w.check); });
    }
    int late = 0;
    for (const auto& life : lives)
        late += life->late;
    EXPECT_EQ(late, 0);
}

} // namespace
