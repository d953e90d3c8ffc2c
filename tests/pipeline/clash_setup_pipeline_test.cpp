/*
 * Checks what ClashSetupPipeline makes of a profile, the user's settings and the answers of its
 * neighbours. Most cases write a profile body, run getSetupParams or prepareSetup to the end
 * through await, and compare parts of the resulting document, the remembered choices and the log.
 * Later cases cover the thread that log lines arrive on and the destruction of the pipeline while
 * a run is pending. For the latter, LatePeers answers a turn late and counts calls made after the
 * pipeline has gone.
 */
#include "pipeline/clash_setup_pipeline.h"

#include "clash_fixture.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

TEST(ClashSetupPipeline, NoCurrentProfileGivesAnEmptyDocument)
{
    PipelineHarness h;
    Config config;
    config.appSetting.testUrl = QStringLiteral("http://t.example/204");
    ClashConfig patch;
    // The harness reports no usable IPv6 by default, so ipv6Intent shows what the user asked for
    // and not what the network allows. It and the test URL are filled in even without a profile.
    patch.ipv6 = true;
    const auto params = await(h.pipeline().getSetupParams(config, patch));
    EXPECT_EQ(params.config, Json::object());
    EXPECT_TRUE(params.selectedMap.isEmpty());
    EXPECT_EQ(params.testUrl, QStringLiteral("http://t.example/204"));
    EXPECT_TRUE(params.ipv6Intent);
}

TEST(ClashSetupPipeline, TurnsASubscriptionIntoTheCoreDocument)
{
    PipelineHarness h;
    h.writeProfile("p1", fixtureText(QStringLiteral("profile.yaml")));
    h.board->initialized = true;
    h.board->apiProxy = QStringLiteral("socks5://127.0.0.1:1");
    // Only the host of the panel address reaches the rule expected below; the scheme and the path
    // are dropped.
    h.board->panelUrls = { QStringLiteral("https://panel.example.com/api") };
    Config config = h.configWith("p1", [](Profile& p) {
        p.overrideData.enable = true;
        // Two added rules, one of which names a target called Nowhere. It must be left out of the
        // document and reported in the log, while the other is kept.
        p.overrideData.rule.addedRules = { Rule::fromValue(QStringLiteral("DOMAIN,custom.example,Proxy")),
                                           Rule::fromValue(QStringLiteral("DOMAIN,bad.example,Nowhere")) };
        p.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
        p.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("JP"));
    });
    config.appRoutingRules.insert(QStringLiteral("chrome"), QStringLiteral("Proxy"));
    ClashConfig patch;
    // A comma-separated value turns into a list with the spaces trimmed. The second entry has a
    // comma but only one address, and it stays the string it was, trailing comma included.
    patch.hosts.insert(QStringLiteral("router.lan"), QStringLiteral("10.0.0.1, 10.0.0.2"));
    patch.hosts.insert(QStringLiteral("one.lan"), QStringLiteral("10.0.0.3,"));

    const auto params = await(h.pipeline().getSetupParams(config, patch));
    const Json& doc = params.config;

    // The subscription's own inbounds and controller are gone, in one line.
    EXPECT_FALSE(doc.contains("listeners"));
    EXPECT_FALSE(doc.contains("tunnels"));
    EXPECT_EQ(doc["ntp"]["write-to-system"], false);
    EXPECT_TRUE(h.log.contains(
        QStringLiteral("[setup] 订阅自带的入站 / 控制项已剔除: listeners, tunnels, ntp.write-to-system")));
    EXPECT_EQ(doc["external-controller"], "");
    EXPECT_EQ(doc["mixed-port"], 7890);

    // Rules: re-inserted last; from the top per-application, panel-direct,
    // custom, the QUIC reject, then the profile's (the broken node's rule gone).
    // Only the QUIC switch, written after the rules were put back, follows them.
    EXPECT_EQ(std::prev(doc.end(), 2).key(), "rules");
    // These two checks read positions, so they rely on Json keeping keys in insertion order.
    // Sorted by name, experimental would come before rules.
    EXPECT_EQ(std::prev(doc.end()).key(), "experimental");
    // The whole array is compared, order included, because the core takes the first rule that
    // matches. Moving the UDP 443 reject above the custom rule would change which traffic it
    // catches.
    EXPECT_EQ(doc["rules"], Json::parse(R"([
        "PROCESS-NAME,chrome,Proxy",
        "AND,((PROCESS-NAME,pipeline_tests),(DOMAIN,panel.example.com)),DIRECT",
        "DOMAIN,custom.example,Proxy",
        "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT",
        "DOMAIN-SUFFIX,example.com,Proxy",
        "MATCH,Proxy"])"));
    EXPECT_TRUE(h.log.contains(QStringLiteral("[rules] 自定义规则: 丢掉 \"DOMAIN,bad.example,Nowhere\"")));
    // The custom rules stand above the reject, so UDP traffic they match is not blocked. The
    // reported state says so instead of claiming a complete block.
    EXPECT_EQ(h.quicEffective, QuicEffective::blockedExceptUserRules);
    EXPECT_EQ(doc["experimental"]["zuvi-block-quic"], true);

    // The broken node and its references are pruned.
    ASSERT_EQ(doc["proxies"].size(), 2u);
    EXPECT_EQ(doc["proxy-groups"][0]["proxies"], Json::parse(R"(["HK","JP","Auto"])"));

    // DNS: the profile's is off, so the user's applies with the system resolver
    // last, blacklist filtering and a loopback listener.
    const auto& dns = doc["dns"];
    EXPECT_EQ(dns["nameserver"].back(), "system://");
    EXPECT_EQ(dns["fake-ip-filter-mode"], "blacklist");
    EXPECT_EQ(dns["listen"], "127.0.0.1:1053");
    // The key must be there as an empty object; a missing key would not compare equal.
    EXPECT_EQ(dns["nameserver-policy"], Json::object());

    EXPECT_EQ(doc["hosts"]["router.lan"], Json::parse(R"(["10.0.0.1","10.0.0.2"])"));
    EXPECT_EQ(doc["hosts"]["one.lan"], "10.0.0.3,");
    EXPECT_EQ(doc["sniffer"]["sniff"]["TLS"]["ports"], Json::parse(R"(["443","8443"])"));
    EXPECT_EQ(doc["sniffer"]["enable"], true);
    EXPECT_EQ(doc["geox-url"]["geosite"], "https://profile.example/geosite.dat");
    // The links are merged key by key: geosite has its own value here while mmdb falls back to the
    // GeoXUrl default.
    EXPECT_EQ(doc["geox-url"]["mmdb"], GeoXUrl().mmdb.toStdString());
    EXPECT_EQ(doc["profile"]["store-selected"], false);
    // The path starts with the random temporary home directory, so only the fixed middle part can
    // be compared.
    EXPECT_TRUE(doc["proxy-providers"]["pp"]["path"].get<std::string>().find("/profiles/providers/_shared/proxies/")
                != std::string::npos);
    EXPECT_EQ(doc["proxy-providers"]["pp"]["health-check"]["interval"], 300);
    EXPECT_EQ(doc["tun"]["auto-route"], true);
    EXPECT_EQ(doc["proxies"][0]["ip-version"], "ipv4-prefer");

    // The smart group's remembered choice is dropped.
    EXPECT_EQ(params.selectedMap.keys(), QStringList { QStringLiteral("Proxy") });
}

TEST(ClashSetupPipeline, OverrideRulesReplaceTheProfilesUnlessAScriptRuns)
{
    PipelineHarness h;
    h.writeProfile("p1", "proxies: [{name: A, type: socks5, server: a, port: 1}]\nrules: ['MATCH,A']\n");
    // With QUIC allowed no reject rule is inserted, which lets the rule list be compared as a
    // whole.
    h.quicMode = QuicBlockMode::allow;
    const auto overriding = [](Profile& p) {
        p.overrideData.enable = true;
        // In this mode the listed rules take the place of the profile's instead of being added to
        // them.
        p.overrideData.rule.type = OverrideRuleType::override;
        p.overrideData.rule.overrideRules = { Rule::fromValue(QStringLiteral("MATCH,DIRECT")) };
    };
    Config config = h.configWith("p1", overriding);
    EXPECT_EQ(await(h.pipeline().getSetupParams(config, {})).config["rules"], Json::parse(R"(["MATCH,DIRECT"])"));

    // The override stays switched on; the only change is that a script is selected through
    // currentId. That alone brings the profile's own rules back.
    config.scriptProps.scripts = { Script { QStringLiteral("s"), QStringLiteral("s"), QString() } };
    config.scriptProps.currentId = QStringLiteral("s");
    EXPECT_EQ(await(h.pipeline().getSetupParams(config, {})).config["rules"], Json::parse(R"(["MATCH,A"])"));
}

TEST(ClashSetupPipeline, ProfileDnsOnKeepsItsKeys)
{
    PipelineHarness h;
    // The profile's values are chosen to clash with what the pipeline enforces. The listener moves
    // to loopback but keeps port 53, and ipv6 follows the run instead of the profile's false.
    h.writeProfile("p1", "dns: {enable: true, listen: '[::]:53', nameserver: [1.2.3.4], ipv6: false}\n");
    h.usableIpv6 = true;
    ClashConfig patch;
    patch.ipv6 = true;
    const auto params = await(h.pipeline().getSetupParams(h.configWith("p1"), patch));
    // The section is compared as a whole, so a key taken over from the user's own DNS settings
    // would fail here.
    EXPECT_EQ(params.config["dns"],
              Json::parse(R"({"enable":true,"listen":"127.0.0.1:53","nameserver":["1.2.3.4"],"ipv6":true})"));
    EXPECT_EQ(params.config["ipv6"], true);

    // The same pipeline runs again and asks the network anew, so the earlier answer must not be
    // remembered.
    h.usableIpv6 = false;
    const auto offline = await(h.pipeline().getSetupParams(h.configWith("p1"), patch));
    EXPECT_EQ(offline.config["ipv6"], false);
    // The intent survives although this run is sent out with ipv6 off, so the two must not be
    // merged into one value.
    EXPECT_TRUE(offline.ipv6Intent);
    EXPECT_TRUE(h.log.contains(QStringLiteral("[ipv6] 底层网络无可用 IPv6 → 本次配置按 ipv6=false 下发")));
}

TEST(ClashSetupPipeline, DisabledSnifferIsExactlyOff)
{
    PipelineHarness h;
    h.writeProfile("p1", "sniffer: {enable: true, force-domain: [a.com]}\n");
    ClashConfig patch;
    patch.snifferEnable = false;
    // Switching the sniffer off replaces the section. Merely changing enable would leave the
    // profile's force-domain behind.
    EXPECT_EQ(await(h.pipeline().getSetupParams(h.configWith("p1"), patch)).config["sniffer"],
              Json::parse(R"({"enable":false})"));
}

TEST(ClashSetupPipeline, NodeLineSkipsIpv6EntriesWithoutIpv6AndKeepsInternalNodes)
{
    PipelineHarness h;
    // One node for each outcome: an ordinary one, one with the internal fallback name and one
    // whose name contains the keep word set below.
    h.writeProfile("p1",
                   "proxies: [{name: HK, type: socks5, server: a, port: 1}, {name: '__zuvi_api_fallback__', "
                   "type: socks5, server: b, port: 1}, {name: 'HK keep', type: socks5, server: c, port: 1}]\n");
    h.board->initialized = true;
    h.board->keep = { QStringLiteral("keep") };
    // The patch does not ask for IPv6, so an entry that is an IPv6 literal would be unreachable
    // for every node moved to it.
    h.line->line = NodeLine { QStringLiteral("Line6"), QStringLiteral("2001:db8::1") };
    await(h.pipeline().getSetupParams(h.configWith("p1"), {}));
    EXPECT_TRUE(h.log.contains(QStringLiteral("[node_line] 线路「Line6」入口是 IPv6 地址但 IPv6 未生效,本次不套用")));
    // An empty list shows that apply was never reached, as the profile does have nodes for the
    // predicate to answer on.
    EXPECT_TRUE(h.line->kept.isEmpty());

    h.line->line = NodeLine { QStringLiteral("Line4"), QStringLiteral("entry.example") };
    await(h.pipeline().getSetupParams(h.configWith("p1"), {}));
    // In profile order: the ordinary node is moved, the internal one is kept by its name and the
    // last by the keep word.
    EXPECT_EQ(h.line->kept, (QList<bool> { false, true, true }));
    // The predicate keeps two nodes but the log names one exception: the internal node is not
    // counted, since the user did not ask for it.
    EXPECT_TRUE(h.log.contains(QStringLiteral("[node_line] 线路「Line4」已套用到 1 个节点,例外 1 个保持原入口")));
}

TEST(ClashSetupPipeline, ProxyChainLabelsAndFailures)
{
    PipelineHarness h;
    h.writeProfile("p1", "proxies: []\n");
    // The third value is the label and the fourth a number. Without a label, number 2 gives the
    // default label followed by 2, number 1 gives no label at all, and a label of its own wins
    // over number 3.
    h.chains->data = ProxyChainData(Json::array(),
                                    { ChainDef { "a", "b", std::nullopt, 2 }, ChainDef { "a", "c", std::nullopt, 1 },
                                      ChainDef { "a", "d", QStringLiteral("Mine"), 3 } });
    await(h.pipeline().getSetupParams(h.configWith("p1"), {}));
    // Guards the indexing below; all three definitions must reach apply, in the order given.
    ASSERT_EQ(h.chains->triples.size(), 3);
    EXPECT_EQ(h.chains->triples[0].label, QStringLiteral("链式代理 2"));
    EXPECT_EQ(h.chains->triples[1].label, std::nullopt);
    EXPECT_EQ(h.chains->triples[2].label, QStringLiteral("Mine"));

    // The next read of the chains throws. The run is expected to finish without the chains and log
    // the reason, so a broken store does not stop the set-up.
    h.chains->fail = true;
    EXPECT_NO_THROW(await(h.pipeline().getSetupParams(h.configWith("p1"), {})));
    EXPECT_TRUE(h.log.contains(QStringLiteral("[proxy_chain] 注入跳过: store unreadable")));
}

TEST(ClashSetupPipeline, ARunAnswersItsChainBuildAndEachPipelineKeepsItsOwnLast)
{
    PipelineHarness first;
    PipelineHarness second;
    for (PipelineHarness* h : { &first, &second })
        h->writeProfile("p1", "proxies: []\n");
    const ProxyChainApplyResult built { { ProxyChainBuild::built }, { QStringLiteral("🔗 A") }, {} };
    first.chains->result = built;
    // Staged with a different result, so a build that leaked from one pipeline to the other would
    // be noticed.
    second.chains->result = { { ProxyChainBuild::exitMissing }, { QStringLiteral("🔗 B") }, {} };

    const PreparedSetup run = await(first.pipeline().prepareSetup(first.configWith("p1"), {}));
    EXPECT_EQ(run.chains, built);
    EXPECT_EQ(first.pipeline().chainBuild()->get(), built);
    // The second pipeline has not run yet, so it must still hold the default value and neither of
    // the staged ones.
    EXPECT_EQ(second.pipeline().chainBuild()->get(), ProxyChainApplyResult {}) << "another pipeline's run";

    // A run whose injection fails answers no build and leaves the last one.
    first.chains->fail = true;
    // The run's own answer and the pipeline's last build part here: the run reports nothing, while
    // chainBuild keeps the earlier result.
    EXPECT_EQ(await(first.pipeline().prepareSetup(first.configWith("p1"), {})).chains, std::nullopt);
    EXPECT_EQ(first.pipeline().chainBuild()->get(), built);
    // Without a current profile nothing is injected.
    first.chains->fail = false;
    EXPECT_EQ(await(first.pipeline().prepareSetup(Config {}, {})).chains, std::nullopt);
}

TEST(ClashSetupPipeline, StepsAwayFromTheCallingThreadLogOnItInOrder)
{
    PipelineHarness h;
    // The profile makes two separate steps log: one node is pruned, and the 900 interval of group
    // A gets a health-check line. The test needs both lines to compare their order.
    h.writeProfile("p", R"(
proxies:
  - {name: Bad, type: ss, server: b.example.com, port: 443, cipher: AES, password: p}
  - {name: Good, type: socks5, server: g.example.com, port: 1080}
proxy-groups: [{name: G, type: select, proxies: [Bad, A]}, {name: A, type: url-test, proxies: [Good], interval: 900}]
rules: ['MATCH,G']
)");
    QStringList lines;
    bool allOnCaller = true;
    auto& pipeline = h.pipeline();
    // Copies the harness's services and replaces only the log, so the second pipeline uses the
    // same home directory and fakes.
    PipelineServices services = pipeline.services();
    services.log = [&](const QString& line) {
        // Once a line arrives on another thread the flag stays false, however many correct lines
        // follow.
        allOnCaller = allOnCaller && QThread::currentThread() == qApp->thread();
        lines << line;
    };
    ClashSetupPipeline onCaller(services);
    const auto params = await(onCaller.getSetupParams(h.configWith("p"), {}));
    EXPECT_EQ(params.config["proxies"].size(), 1u);
    EXPECT_TRUE(allOnCaller);
    // Gives the index of the first line with this start, or -1 if there is none. The cast on -1
    // keeps both return types the same, which the deduced return type requires.
    const auto lineStarting = [&](const QString& start) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    const auto pruned = lineStarting(QStringLiteral("[nodes] 剔除 1 个"));
    const auto clamped = lineStarting(QStringLiteral("[health-check] 组 \"A\""));
    // Without this check a missing prune line, at -1, would let the order check below pass for any
    // position of the other line.
    EXPECT_GE(pruned, 0) << lines.join(u'\n').toStdString();
    EXPECT_GT(clamped, pruned) << lines.join(u'\n').toStdString();
}

namespace {

/// The pipeline's neighbours answering a turn later, as the real ones answer
/// from the event loop; each counts a call that comes after the pipeline went.
struct LatePeers {
    bool pipelineGone = false;
    int callsAfterGone = 0;

    // Calls made while the pipeline exists are not counted; those are expected.
    void call()
    {
        if (pipelineGone)
            ++callsAfterGone;
    }

    class Reader : public PlainProfileBodyReader {
    public:
        explicit Reader(LatePeers& peers)
            : m_peers(peers)
        { }
        QCoro::Task<QByteArray> readAsString(const QString& path) override
        {
            // This override is not a coroutine itself, so the call is counted the moment it is
            // made, and only the answer is delayed by a turn.
            m_peers.call();
            return aTurnAfter(PlainProfileBodyReader::readAsString(path));
        }

    private:
        LatePeers& m_peers;
    };

    class Board : public FakeBoardConfig {
    public:
        explicit Board(LatePeers& peers)
            : m_peers(&peers)
        { }
        bool isInitialized() const override { return counted(FakeBoardConfig::isInitialized()); }
        bool isReady() const override { return counted(FakeBoardConfig::isReady()); }
        OrderedMap<QString, QString> geoxUrl() const override { return counted(FakeBoardConfig::geoxUrl()); }
        QStringList nodeLineKeep() const override { return counted(FakeBoardConfig::nodeLineKeep()); }
        QString apiProxyNodeYaml() const override { return counted(FakeBoardConfig::apiProxyNodeYaml()); }
        QStringList allPanelUrls() const override { return counted(FakeBoardConfig::allPanelUrls()); }

    private:
        // Every counted getter passes its value through here, so counting and answering cannot
        // drift apart.
        template <typename T> T counted(T value) const
        {
            m_peers->call();
            return value;
        }
        LatePeers* m_peers;
    };

    // Inside LatePeers this name hides the type of the same name in the outer namespace, hence the
    // qualified kestivo::NodeLine below.
    class NodeLine : public FakeNodeLine {
    public:
        explicit NodeLine(LatePeers& peers)
            : m_peers(peers)
        { }
        QCoro::Task<std::optional<kestivo::NodeLine>> readSelected() override
        {
            // Counted on entry, before the wait. A call made in time is therefore not held against
            // the pipeline if it goes during the wait.
            m_peers.call();
            co_await aTurnLater();
            co_return line;
        }

    private:
        LatePeers& m_peers;
    };

    class Chains : public FakeProxyChains {
    public:
        explicit Chains(LatePeers& peers)
            : m_peers(peers)
        { }
        QCoro::Task<ProxyChainData> readOnce() override
        {
            m_peers.call();
            co_await aTurnLater();
            co_return data;
        }

    private:
        LatePeers& m_peers;
    };

    class Fallback : public ApiFallbackInjection {
    public:
        explicit Fallback(LatePeers& peers)
            : m_peers(peers)
        { }
        QCoro::Task<bool> inject(Json& config, const std::optional<QString>&) override
        {
            m_peers.call();
            co_await aTurnLater();
            // Writes through the reference after the wait. The document must therefore belong to
            // the run and not to the pipeline, which may have been destroyed by now.
            config["proxies"].push_back(Json { { "name", "__zuvi_api_fallback__" }, { "type", "socks5" } });
            co_return true;
        }

    private:
        LatePeers& m_peers;
    };
};

/// The pipeline under test, telling its peers when it goes.
struct WatchedPipeline {
    WatchedPipeline(const PipelineServices& services, LatePeers& peers)
        : pipeline(services)
        , peers(peers)
    {
        // Each new pipeline clears the flag its predecessor set, so calls during its own life are
        // not counted.
        peers.pipelineGone = false;
    }
    // The body runs before the members are destroyed, so calls made from the pipeline's own
    // destructor are counted too.
    ~WatchedPipeline() { peers.pipelineGone = true; }
    ClashSetupPipeline pipeline;
    LatePeers& peers;
};

// Drops the result so that runs with different result types fit the single function type in Case.
// The task is taken by value and so lives in this coroutine's frame until it is done.
template <typename T> QCoro::Task<> resultDropped(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// A free coroutine has no captures to depend on. The lambdas that use it only hand its task on, so
// it can finish even after the services holding those lambdas are destroyed.
QCoro::Task<bool> yes()
{
    co_return true;
}

} // namespace

TEST(ClashSetupPipeline, DestroyedAtAnyAwaitItsRunEndsWithoutTouchingIt)
{
    PipelineHarness h;
    h.writeProfile("p1", fixtureText(QStringLiteral("profile.yaml")));
    // Declared ahead of the services and fakes that refer to it, so it outlives them and can still
    // count a late call.
    LatePeers peers;
    auto reader = std::make_shared<LatePeers::Reader>(peers);
    auto board = std::make_shared<LatePeers::Board>(peers);
    board->initialized = true;
    // A node is supplied here and the fake fallback adds one with the same name, which brings the
    // injection and its wait into the run.
    board->nodeYaml = QStringLiteral("name: __zuvi_api_fallback__\ntype: socks5\nserver: 127.0.0.1\nport: 1\n");
    PipelineServices services { .network = {
                                    .ipv6AutoEnable =
                                        [&peers](const Json&, bool) {
                                            peers.call();
                                            return aTurnAfter(yes());
                                        },
                                    .hasUsableIpv6 =
                                        [&peers] {
                                            peers.call();
                                            return aTurnAfter(yes());
                                        },
                                    .quicMode =
                                        [&peers] {
                                            peers.call();
                                            return QuicBlockMode::block;
                                        },
                                    .setQuicEffective = [&peers](QuicEffective) { peers.call(); },
                                } };
    services.homeDir = h.home.path();
    services.profileReader = reader;
    services.boardConfig = board;
    auto line = std::make_shared<LatePeers::NodeLine>(peers);
    // A host name and not an IPv6 literal, so the line is not skipped for lack of IPv6.
    line->line = NodeLine { QStringLiteral("Line4"), QStringLiteral("entry.example") };
    services.nodeLine = line;
    services.proxyChains = std::make_shared<LatePeers::Chains>(peers);
    services.apiFallback = std::make_shared<LatePeers::Fallback>(peers);
    services.reportIssue = [&peers](const QString&, const QString&) { peers.call(); };
    // Logging counts as well: a resumed run that only writes a line through the old services would
    // be noticed.
    services.log = [&peers](const QString&) { peers.call(); };

    const Config config = h.configWith("p1");
    struct Case {
        const char* name;
        // Starts one run on the given pipeline. The lambdas copy the config, so nothing in a run
        // depends on a temporary of this table.
        std::function<QCoro::Task<>(ClashSetupPipeline&)> start;
        bool failFirstRead = false;
    };
    const Case cases[] = {
        { "the set-up of a profile",
          [config](ClashSetupPipeline& p) { return resultDropped(p.getSetupParams(config, {})); } },
        { "a raw document whose first read fails and is retried",
          [config](ClashSetupPipeline& p) {
              // The outcome is shared, so the object passed in lives for as long as someone holds
              // it, even when the pipeline is gone.
              return resultDropped(p.patchRawConfig(config, std::make_shared<PatchOutcome>(), {}));
          },
          true },
        { "the bootstrap document",
          [](ClashSetupPipeline& p) {
              ClashConfig patch;
              patch.ipv6 = true;
              return resultDropped(p.bootstrapConfig(patch));
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at zero for each case, so a failure is reported only under the case that caused
        // it.
        peers.callsAfterGone = 0;
        destroyAtEachTurn<WatchedPipeline, void>(
            [&] {
                // Set in the factory, not once before the loop: the flag clears itself on the
                // first failed read, and each new pipeline needs that failure again to go through
                // the retry.
                reader->failNextRead = c.failFirstRead;
                return std::make_unique<WatchedPipeline>(services, peers);
            },
            [&](WatchedPipeline& w) { return c.start(w.pipeline); });
        // One call after destruction, at whichever wait it happened, is enough to fail the case.
        EXPECT_EQ(peers.callsAfterGone, 0);
    }
}
