// GLOBAL seeding and selection replay against the ZuviCore stand-in: where a
// fresh core's GLOBAL group is pointed, how refused selections are retried,
// and the check after a switch to global mode.

#include "core_handler_fixture.h"
#include "core_handler_hooks.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreHandlerUnderTest;
using test::CoreRuntimeFixture;

/// A loopback test address for the core's delay tests: every request gets
/// "204 No Content".
class NoContentServer : public QTcpServer {
public:
    NoContentServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(serverPort()); }
};

/// Nothing listens there: a delay test against it fails at once.
const char* const kRefusingUrl = "http://127.0.0.1:1/generate_204";

/// The fixture's profile, its automatic group "Auto" testing A and B against
/// url as soon as the core has loaded it.
Json profileTestedAt(const QString& url)
{
    Json profile = CoreRuntimeFixture::profile();
    Json& autoGroup = profile["proxy-groups"][1];
    autoGroup["url"] = url.toStdString();
    autoGroup["interval"] = 300;
    autoGroup["lazy"] = false;
    return profile;
}

/// Adds a provider whose health check runs for the core's whole delay
/// timeout (5 s): while it runs, the seeding counts as "still testing".
void withSlowHealthCheck(Json& profile, const CoreRuntimeFixture& fixture)
{
    profile["proxy-providers"] = {
        { "Slow",
          { { "type", "inline" },
            { "health-check", { { "enable", true }, { "url", kRefusingUrl } } },
            { "payload", { { { "name", "C" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 3 } } } } } }
    };
    fixture.setBehaviours({ { "proxyDelayMs", { { "C", 60000 } } } });
}

SetupParams paramsOf(Json config, OrderedMap<QString, QString> selected = {})
{
    SetupParams params;
    params.config = std::move(config);
    params.selectedMap = std::move(selected);
    return params;
}

QString nowOf(CoreHandlerUnderTest& h, const char* group)
{
    const Json proxies = test::await(h.handler().getProxies());
    if (!proxies.contains(group) || !proxies[group].contains("now"))
        return {};
    return QString::fromStdString(proxies[group]["now"].get<std::string>());
}

const QString kSeedLog = QStringLiteral("[global-seed] GLOBAL ");

TEST(GlobalSeeding, GlobalIsPointedAtAnAutomaticGroupWithALiveNodeEvenInRuleMode)
{
    CoreHandlerUnderTest h;
    NoContentServer target;
    int refreshes = 0;
    CoreHandlerHooks hooks = test::idleCoreHooks();
    hooks.refreshGroups = [&] { ++refreshes; };
    h.handler().setHooks(std::move(hooks));
    Json profile = profileTestedAt(target.url());
    withSlowHealthCheck(profile, h.fixture);
    test::LogCapture log;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(profile))), std::nullopt);
    // The stand-in lists DIRECT and REJECT first in GLOBAL.
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().globalSeeded(); }, std::chrono::seconds(10)));
    EXPECT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("Auto"));
    EXPECT_EQ(log.count(QStringLiteral("[global-seed] GLOBAL 指到自动选择组: Auto(它会定期重测、自己换活节点)")), 1);
    EXPECT_EQ(refreshes, 1);
    // The seeding's pick is no user choice: later cores do not replay it.
    EXPECT_FALSE(h.handler().selectedMap().contains(QStringLiteral("GLOBAL")));
}

TEST(GlobalSeeding, WhileTestingTheFirstMemberConfirmedAliveIsPicked)
{
    CoreHandlerUnderTest h;
    NoContentServer target;
    Json profile = CoreRuntimeFixture::profile();
    profile["proxy-groups"].erase(1); // no automatic group
    withSlowHealthCheck(profile, h.fixture);
    test::LogCapture log;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(profile))), std::nullopt);
    // A and B are untested: neither is confirmed alive, so GLOBAL waits.
    test::spin(std::chrono::milliseconds(900));
    EXPECT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("DIRECT"));
    EXPECT_EQ(log.count(kSeedLog), 0);
    EXPECT_FALSE(h.handler().globalSeeded());

    test::await(h.handler().getDelay(target.url(), QStringLiteral("B"), 2000));
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().globalSeeded(); }, std::chrono::seconds(3)));
    EXPECT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("B"));
    EXPECT_EQ(log.count(QStringLiteral("[global-seed] GLOBAL 首启兜底选到: B(测速中首个确认存活)")), 1);
}

TEST(GlobalSeeding, WithoutARealMemberGlobalKeepsItsCurrentMember)
{
    CoreHandlerUnderTest h;
    // Every node fails its first test, so every group's node is dead too.
    test::LogCapture log;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(profileTestedAt(kRefusingUrl)))), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().detachedInFlight() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("DIRECT"));
    EXPECT_EQ(log.count(kSeedLog), 0);
    // Nothing was settled: the next flow seeds again.
    EXPECT_FALSE(h.handler().globalSeeded());
}

TEST(GlobalSeeding, ARefusedSelectionIsSentSixTimesBeforeItIsGivenUpOncePerGroup)
{
    const QString givenUp = QStringLiteral("\" 选择重放失败(等了约 8s,节点可能真的已不存在): ");
    const struct {
        int refusals;
        const char* proxyNow;
        const char* globalNow;
        int logged;
    } cases[] = {
        { 5, "B", "A", 0 }, // the last retry lands
        { 6, "A", "DIRECT", 1 },
    };
    for (const auto& c : cases) {
        CoreHandlerUnderTest h;
        h.fixture.setBehaviours({ { "refuseSelection", { { "Proxy", c.refusals }, { "GLOBAL", c.refusals } } } });
        test::LogCapture log;
        ASSERT_EQ(test::await(h.core->setupConfig(
                      paramsOf(CoreRuntimeFixture::profile(), { { "Proxy", "B" }, { "GLOBAL", "A" } }))),
                  std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return h.handler().detachedInFlight() == 0; }, std::chrono::seconds(15)))
            << c.refusals;
        EXPECT_EQ(nowOf(h, "Proxy"), QString::fromLatin1(c.proxyNow)) << c.refusals;
        EXPECT_EQ(nowOf(h, "GLOBAL"), QString::fromLatin1(c.globalNow)) << c.refusals;
        EXPECT_EQ(log.count(QStringLiteral("[selected] 组 \"Proxy") + givenUp + QStringLiteral("B")), c.logged)
            << c.refusals;
        EXPECT_EQ(log.count(QStringLiteral("[selected] 组 \"GLOBAL") + givenUp + QStringLiteral("A")), c.logged)
            << c.refusals;
        EXPECT_EQ(log.count(QStringLiteral("[selected]")), 2 * c.logged) << c.refusals;
    }
}

TEST(GlobalSeeding, ANewCoreEndsTheRetriesOfTheOldOneSilently)
{
    CoreHandlerUnderTest h;
    h.fixture.setBehaviours({ { "refuseSelection", { { "Proxy", 0 } } } });
    test::LogCapture log;
    const OrderedMap<QString, QString> selected { { "Proxy", "B" } };
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile(), selected))), std::nullopt);
    const auto first = h.handler().coreService();
    test::spin(std::chrono::milliseconds(800)); // one retry has gone out

    h.fixture.clearBehaviours();
    Json changed = CoreRuntimeFixture::profile();
    changed["log-level"] = "debug";
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(changed, selected))), std::nullopt);
    ASSERT_NE(h.handler().coreService(), first);
    EXPECT_EQ(nowOf(h, "Proxy"), QStringLiteral("B"));
    // Past the old core's last retry.
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().detachedInFlight() == 0; }, std::chrono::seconds(15)));
    EXPECT_EQ(log.count(QStringLiteral("[selected]")), 0);
}

TEST(GlobalSeeding, SwitchingToGlobalDropsAVanishedGlobalPickAndSeedsAnew)
{
    CoreHandlerUnderTest h;
    NoContentServer target;
    test::LogCapture log;
    // The user's GLOBAL pick is gone from this core and, with every node dead
    // at first, the seeding leaves GLOBAL on DIRECT.
    ASSERT_EQ(test::await(h.core->setupConfig(
                  paramsOf(profileTestedAt(kRefusingUrl), { { "Proxy", "B" }, { "GLOBAL", "Gone" } }))),
              std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    test::spin(std::chrono::milliseconds(700));
    ASSERT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("DIRECT"));

    // B comes back, and the connected client switches to global mode.
    test::await(h.handler().getDelay(target.url(), QStringLiteral("B"), 2000));
    UpdateParams patch;
    patch.mode = Mode::global;
    EXPECT_EQ(test::await(h.core->updateConfig(patch)), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().globalSeeded(); }, std::chrono::seconds(5)));
    EXPECT_EQ(log.count(QStringLiteral("[global-seed] GLOBAL 的旧选择 \"Gone\" 已不可用,重新分配")), 1);
    EXPECT_FALSE(h.handler().selectedMap().contains(QStringLiteral("GLOBAL")));
    EXPECT_EQ(h.handler().selectedMap().value(QStringLiteral("Proxy")), QStringLiteral("B"));
    EXPECT_EQ(nowOf(h, "GLOBAL"), QStringLiteral("Auto")); // now on B, the one live node
    EXPECT_EQ(nowOf(h, "Auto"), QStringLiteral("B"));

    // The replay's retries of the removed pick end without a word.
    ASSERT_TRUE(test::waitUntil([&] { return h.handler().detachedInFlight() == 0; }, std::chrono::seconds(15)));
    EXPECT_EQ(log.count(QStringLiteral("[selected]")), 0);
}

} // namespace
} // namespace kestivo
