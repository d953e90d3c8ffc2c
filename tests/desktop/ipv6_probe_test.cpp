/*
 * Checks how the program judges the network it runs on: whether IPv6 is usable, whether a profile
 * with IPv6 servers should switch IPv6 on, whether a physical network is present and whether an
 * interface is wireless. Address lists, route probes and connectivity services are passed in as
 * functions, so each answer, failure or hang can be produced at will. The real probe is also run
 * by starting this program again inside a network namespace, with the expected answer handed over
 * in an environment variable.
 */
#include "desktop/ipv6_probe.h"

#include "common/async/completer.h"
#include "common/network_interface_ext.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

QList<QHostAddress> addresses(std::initializer_list<const char*> texts)
{
    QList<QHostAddress> out;
    for (const char* text : texts)
        out.append(QHostAddress(QString::fromLatin1(text)));
    return out;
}

TEST(Ipv6Probe, OnlyAGlobalUnicastAddressCountsAndTheRouteProbeIsTheFallback)
{
    int probes = 0;
    auto routeProbe = [&probes]() -> QCoro::Task<bool> {
        ++probes;
        co_return true;
    };
    // Link-local, unique local, loopback and IPv4 addresses: none is global unicast. A list that
    // could be read is final, so the route probe must not be asked even though it would say true.
    Ipv6Probe local([] { return std::optional(addresses({ "fe80::1", "fd00::5", "::1", "10.0.0.1" })); }, routeProbe);
    EXPECT_FALSE(await(local.hasUsableIpv6()));
    Ipv6Probe global([] { return std::optional(addresses({ "fe80::1", "2409:8a00::1" })); }, routeProbe);
    EXPECT_TRUE(await(global.hasUsableIpv6()));
    EXPECT_EQ(probes, 0);
    // An empty optional means that the addresses could not be listed, which is not the same as a
    // list without entries. Only this case runs the route probe.
    Ipv6Probe unlisted([] { return std::optional<QList<QHostAddress>>(); }, routeProbe);
    EXPECT_TRUE(await(unlisted.hasUsableIpv6()));
    EXPECT_EQ(probes, 1);
    // Global unicast is 2000::/3, that is 2000:: up to 3fff:ffff and so on. 3fff::1 is near its
    // upper end, while 4000::1 and 1fff::1 lie just outside on either side.
    EXPECT_TRUE(Ipv6Probe::hasGlobalUnicast(addresses({ "3fff::1" })));
    EXPECT_FALSE(Ipv6Probe::hasGlobalUnicast(addresses({ "4000::1", "1fff::1" })));
}

// Runs the probe of this program inside a new network namespace, with or
// without a global address (and a default route) on its loopback interface.
bool probeInNamespace(bool withGlobal, QString* output)
{
    // A new network namespace starts with nothing but a loopback interface that is down. The
    // commands are chained with &&, so if one fails the program is not started and the run counts
    // as failed.
    const QString setup = withGlobal ? QStringLiteral("ip link set lo up && ip -6 addr add 2409:8a00::1/64 dev lo && "
                                                      "ip -6 route add default dev lo && ")
                                     : QStringLiteral("ip link set lo up && ");
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTIVO_IPV6_EXPECT"), withGlobal ? QStringLiteral("1") : QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The r option maps the user to root inside the namespace, which is what lets ip change it
    // without real privileges. The program path is the argument after the script and becomes $0,
    // so it needs no quoting of its own.
    child.start(QStringLiteral("unshare"),
                { QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                  setup + QStringLiteral("exec \"$0\" --gtest_filter=Ipv6ProbeInNamespace.*"),
                  QCoreApplication::applicationFilePath() });
    child.waitForFinished(120000);
    *output = QString::fromUtf8(child.readAll());
    // An exit code of 0 is not enough: a run in which the test was skipped, or the filter matched
    // nothing, also ends with 0 but reports "0 tests" as passed.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains(QStringLiteral("[  PASSED  ] 1 test"));
}

TEST(Ipv6Probe, AnswersForTheMachinesRealInterfaces)
{
    // Having the tools is not enough, since a system may forbid user namespaces. The last
    // condition therefore really creates one and runs true in it.
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip"),
                                          { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") })
               .isEmpty()
        || QProcess::execute(QStringLiteral("unshare"), { QStringLiteral("-rn"), QStringLiteral("true") }) != 0)
        GTEST_SKIP() << "no network namespaces here";
    QString output;
    EXPECT_TRUE(probeInNamespace(true, &output)) << output.toStdString();
    EXPECT_TRUE(probeInNamespace(false, &output)) << output.toStdString();
}

// The inner half of the test above; does nothing outside its namespace.
TEST(Ipv6ProbeInNamespace, MatchesTheExpectation)
{
    // The variable is set by probeInNamespace alone, so an ordinary run of the whole program skips
    // here.
    const QByteArray expect = qgetenv("KESTIVO_IPV6_EXPECT");
    if (expect.isEmpty())
        GTEST_SKIP();
    Ipv6Probe probe;
    EXPECT_EQ(await(probe.hasUsableIpv6()), expect == "1");
    // Asked separately because hasUsableIpv6 does not get to the route probe when the addresses
    // can be listed.
    EXPECT_EQ(await(Ipv6Probe::hasRouteToGlobalIpv6()), expect == "1");
}

TEST(Ipv6AutoEnable, Ipv6Literals)
{
    // Brackets, outer spaces and a zone after % or %25 are accepted around an address. Colons
    // alone do not make one, as "1:2:3:zz::1" shows, and a value that is not text, such as 42,
    // gives false instead of an error.
    const struct {
        Json value;
        bool literal;
    } cases[] = {
        { "2409:8a00::1", true },
        { "[2001:db8::7]", true },
        { "  2001:db8::7  ", true },
        { "fe80::1%eth0", true },
        { "[fe80::1%25en0]", true },
        { "example.com", false },
        { "203.0.113.1", false },
        { "1:2:3:zz::1", false },
        { "[]", false },
        { "%:1", false },
        { 42, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ipv6AutoEnable::isIpv6Literal(c.value), c.literal) << c.value.dump();
}

// The order of the members matters: the preferences file lies in dir, and autoEnable uses prefs
// and writes to log, so it is built last and destroyed first.
struct AutoEnableFixture {
    QTemporaryDir dir;
    Preferences prefs { KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))) };
    QStringList log;
    int hookRuns = 0;
    Ipv6AutoEnable autoEnable { prefs, [this](const QString& line) { log.append(line); } };
    // Only b counts: its server is an address in brackets, while a has a host name.
    Json ipv6Profile = Json::parse(R"({"proxies": [{"name": "a", "server": "a.example"},
                                                   {"name": "b", "server": "[2001:db8::1]"}]})");
    void installHook()
    {
        autoEnable.setHook([this]() -> QCoro::Task<> {
            ++hookRuns;
            co_return;
        });
    }
};

TEST(Ipv6AutoEnable, SwitchesOnOnceForIpv6NodesUnlessTheUserChose)
{
    AutoEnableFixture f;
    // This refusal and the two below must not use up the automatic switch, as the same profile
    // still succeeds afterwards.
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(f.ipv6Profile, false))) << "no hook yet";
    f.installHook();
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(Json::parse(R"({"proxies": [{"server": "1.2.3.4"}]})"), false)));
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(f.ipv6Profile, true))) << "already on";
    EXPECT_TRUE(await(f.autoEnable.maybeEnable(f.ipv6Profile, false)));
    EXPECT_EQ(f.hookRuns, 1);
    // A single line in all, so the refused attempts logged nothing. It says that the subscription
    // has nodes with IPv6 addresses and the switch was turned on.
    EXPECT_EQ(f.log, QStringList { QStringLiteral("[ipv6] 订阅里有 IPv6 地址的节点 → 自动打开 IPv6 开关") });

    await(f.autoEnable.markUserChoice());
    // The same arguments returned true a moment ago; the recorded user choice alone is added in
    // between, and the hook is not run again.
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(f.ipv6Profile, false)));
    EXPECT_EQ(f.hookRuns, 1);
}

TEST(Ipv6AutoEnable, TheGuideFlagSkipsAndAFailingHookIsLogged)
{
    AutoEnableFixture f;
    await(f.prefs.setFlag(Ipv6AutoEnable::kGuideShownKey, true));
    f.installHook();
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(f.ipv6Profile, false)));
    // Cleared again so that the next attempt gets past the flag and reaches the failing hook.
    await(f.prefs.setFlag(Ipv6AutoEnable::kGuideShownKey, false));
    f.autoEnable.setHook([]() -> QCoro::Task<> {
        throw std::runtime_error("save failed");
        // Never reached, but without it the lambda would not be a coroutine and would throw at the
        // call instead of through its task.
        co_return;
    });
    EXPECT_FALSE(await(f.autoEnable.maybeEnable(f.ipv6Profile, false)));
    EXPECT_EQ(f.log, QStringList { QStringLiteral("[ipv6] 自动打开 IPv6 失败(忽略): save failed") });
}

TEST(PhysicalNetwork, AnythingButNoneOrVpnCountsAndFailuresAnswerTrue)
{
    using Kinds = QList<ConnectivityKind>;
    EXPECT_FALSE(hasPhysicalIn({ ConnectivityKind::vpn, ConnectivityKind::none }));
    EXPECT_FALSE(hasPhysicalIn({}));
    EXPECT_TRUE(hasPhysicalIn({ ConnectivityKind::vpn, ConnectivityKind::ethernet }));
    auto only = [](Kinds kinds) { return [kinds]() -> QCoro::Task<Kinds> { co_return kinds; }; };
    EXPECT_FALSE(await(hasPhysicalNetwork(only({ ConnectivityKind::vpn }))));
    EXPECT_TRUE(await(hasPhysicalNetwork(only({ ConnectivityKind::wifi }))));
    // A failing query counts as a network being present, unlike an empty list, which counts as
    // none.
    EXPECT_TRUE(await(hasPhysicalNetwork([]() -> QCoro::Task<Kinds> {
        throw std::runtime_error("no service");
        co_return Kinds {};
    })));
}

TEST(PhysicalNetwork, AHangingServiceAnswersTrueAfterThreeSeconds)
{
    ManualScheduler clock;
    auto hang = Completer<bool>::create();
    std::optional<bool> answer;
    const std::function<QCoro::Task<QList<ConnectivityKind>>()> hanging
        = [hang]() -> QCoro::Task<QList<ConnectivityKind>> {
        co_await hang->future();
        // This answer alone would give false, so the true below can come only from the time limit
        // and not from the service.
        co_return QList<ConnectivityKind> { ConnectivityKind::none };
    };
    auto ask = [&]() -> QCoro::Task<> { answer = co_await hasPhysicalNetwork(hanging, clock); };
    auto running = ask();
    // One millisecond before the limit of 3 seconds there must be no answer yet, neither true nor
    // false.
    clock.advance(2999ms);
    EXPECT_FALSE(answer);
    clock.advance(1ms);
    EXPECT_EQ(answer, true);
    hang->complete(true); // the late answer changes nothing
    EXPECT_EQ(answer, true);
}

TEST(NetworkInterfaceExt, WifiIsWhatTheKernelCallsWireless)
{
    // Takes the place of the system's directory of network interfaces. An interface is wireless if
    // its own folder there holds an entry named wireless, so creating that path turns lo into one.
    QTemporaryDir classNet;
    const auto lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
    ASSERT_TRUE(lo.isValid());
    EXPECT_FALSE(isWifi(lo, classNet.path()));
    QDir(classNet.path()).mkpath(QStringLiteral("lo/wireless"));
    EXPECT_TRUE(isWifi(lo, classNet.path()));
    EXPECT_TRUE(includesIPv4(lo));
}

} // namespace
