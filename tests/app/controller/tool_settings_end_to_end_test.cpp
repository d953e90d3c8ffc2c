// The tools pages' settings and the dashboard against the whole controller
// and a running stand-in core: what a tap on the page leaves the core doing.

#include "controller_fixture.h"

#include "core/mihomo/mihomo_controller.h"
#include "desktop/quic_block.h"
#include "state/holders/app_config_notifier.h"
#include "state/managers/clash_manager.h"
#include "support/async_test.h"
#include "support/loopback_port.h"
#include "support/manager_services.h"
#include "views/tools/dashboard_model.h"
#include "views/tools/network_settings_model.h"
#include "views/tools/tools_model.h"
#include "views/tools_services_fixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ToolSettingsEndToEnd : public ControllerFixture {
protected:
    /// A running controller and core, with the watcher that brings changed
    /// settings to the core.
    void start()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        await(controller->init());
        ASSERT_TRUE(core->isInit());
        ClashManager::Services managerServices = inertClashServices();
        // The other services stay inert; this one asks the real core.
        managerServices.canHotToggleTun = [this] { return core->canHotToggleTun(); };
        manager = std::make_unique<ClashManager>(*holders, *global, managerServices);
    }

    void TearDown() override
    {
        // Manager and QUIC block refer to holders and preferences of the base fixture, so they are
        // released before its TearDown runs.
        manager.reset();
        quic.reset();
        toolsGuards() = {};
        ControllerFixture::TearDown();
    }

    ToolsServices toolServices()
    {
        // Created once and reused, because the services built from it refer to this object.
        if (!quic)
            quic = std::make_unique<QuicBlock>(*prefs);
        ToolsServices s = quietToolsServices(*holders, *prefs, *quic);
        // Answers each confirmation with yes, as no user is there to press a button.
        s.message = [](QString, QString) -> QCoro::Task<std::optional<bool>> { co_return true; };
        s.setupClashConfigDebounce = [this] { controller->setupClashConfigDebounce(); };
        s.getMemory = [this] { return core->getMemory(); };
        s.getConnections = [this] { return core->getConnections(); };
        return s;
    }

    /// The core's running settings, as it reports them.
    Json coreConfigs()
    {
        // Read over the core's own interface, so a setting that was stored but never reached the
        // core does not pass.
        auto client = core->clashInterface().coreService()->controller()->client();
        return await(client->get(QStringLiteral("/configs"))).json().value_or(Json());
    }

    std::string coreLogLevel()
    {
        // Reading a key from a value that is not an object would throw. A failed read gives an
        // empty string instead, and the polling goes on.
        const Json configs = coreConfigs();
        return configs.is_object() ? configs.value("log-level", std::string()) : std::string();
    }

    /// A request through the core's mixed port to a server that never
    /// answers, so the connection stays open.
    std::unique_ptr<QProcess> holdOpen(quint16 target)
    {
        auto curl = std::make_unique<QProcess>();
        curl->start(QStringLiteral("curl"),
                    { "-sS", "--noproxy", "", "--max-time", "60", "-x",
                      QStringLiteral("http://127.0.0.1:%1").arg(mixedPort()),
                      QStringLiteral("http://127.0.0.1:%1/held").arg(target) });
        // This only shows that curl has started. Whether the core holds the connection yet is for
        // the caller to poll.
        EXPECT_TRUE(curl->waitForStarted());
        return curl;
    }

    std::unique_ptr<ClashManager> manager;
    std::unique_ptr<QuicBlock> quic;
};

TEST_F(ToolSettingsEndToEnd, LogLevelAppRunsTheCoreAtInfo)
{
    start();
    ToolsModel tools(toolServices());
    const auto levels = enumValues<LogLevel>();
    // An option is answered by its position in the list, so the level is turned into an index
    // first.
    const auto choose
        = [&](LogLevel level) { tools.answerOption(QStringLiteral("logLevel"), int(levels.indexOf(level))); };

    // Going to warning first matters: a core that already ran at info would satisfy the second
    // wait without any change.
    choose(LogLevel::warning);
    ASSERT_TRUE(waitUntil([&] { return coreLogLevel() == "warning"; }, 30s)) << coreLogLevel();

    choose(LogLevel::app);
    EXPECT_EQ(global->config().patchClashConfig.logLevel, LogLevel::app) << "the choice itself is kept";
    ASSERT_TRUE(waitUntil([&] { return coreLogLevel() == "info"; }, 30s)) << coreLogLevel();
    EXPECT_TRUE(core->isInit()) << "the core kept running";
}

TEST_F(ToolSettingsEndToEnd, ChangingThePortMovesTheCoresListenerWithoutASetUp)
{
    start();
    // The set-up count and the process list are taken before the change, as the baseline for the
    // last two checks.
    const int setups = core->clashInterface().setupRuns();
    const auto cores = processesOf(corePath());
    ASSERT_EQ(cores.size(), 1);

    NetworkSettingsModel network(toolServices());
    const int oldPort = mixedPort();
    const int newPort = unusedPort();
    // An empty string means the port was accepted; otherwise the text would be the error.
    ASSERT_EQ(network.validate(QStringLiteral("proxyPort"), QString::number(newPort)), QString());
    network.answerInput(QStringLiteral("proxyPort"), true, QString::number(newPort));
    EXPECT_EQ(mixedPort(), newPort);

    ASSERT_TRUE(waitUntil([&] { return coreConfigs().value("mixed-port", 0) == newPort; }, 30s));
    QTcpSocket probe;
    // A real connection shows that the listener moved, which the reported setting alone would not.
    probe.connectToHost(QHostAddress::LocalHost, quint16(newPort));
    EXPECT_TRUE(probe.waitForConnected(10'000)) << "the core listens on the new port";
    QTcpSocket old;
    old.connectToHost(QHostAddress::LocalHost, quint16(oldPort));
    EXPECT_FALSE(old.waitForConnected(10'000)) << "and no longer on the old one";

    // Leaves time for a delayed set-up to show itself; checked at once, the count could be equal
    // merely because it had not begun.
    spin(1500ms);
    EXPECT_EQ(core->clashInterface().setupRuns(), setups) << "a hot update, not a new set-up";
    EXPECT_EQ(processesOf(corePath()), cores) << "the same core process";
}

TEST_F(ToolSettingsEndToEnd, DashboardShowsTheCoresConnectionsByTheNextTick)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Keeps the accepted sockets open without answering. Declared after the server, it is
    // destroyed first, so the sockets are gone before the server that is their parent.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.emplace_back(socket);
    });
    start();

    // Ticks are counted by the reads they start; each records what the core
    // answered, so a slow reply cannot be mistaken for a late display.
    auto s = toolServices();
    int reads = 0;
    // No read number reaches this value, so nothing is recorded until the test names the read it
    // wants.
    int firstReadAfter = std::numeric_limits<int>::max();
    std::optional<qsizetype> firstAnswerAfter;
    s.getConnections = [this, &reads, &firstReadAfter, &firstAnswerAfter]() -> QCoro::Task<QList<Connection>> {
        // The number is taken before the wait, so a reply that arrives late still counts for the
        // read that asked for it.
        const int read = ++reads;
        QList<Connection> answer = co_await core->getConnections();
        if (read == firstReadAfter)
            firstAnswerAfter = answer.size();
        co_return answer;
    };
    DashboardModel dashboard(s);
    ASSERT_TRUE(waitUntil([&] { return reads >= 1; }, 10s));
    EXPECT_EQ(dashboard.connections(), 0);

    auto curl = holdOpen(silent.serverPort());
    // The core must list the request before the next tick is judged; otherwise a 0 could be a
    // correct answer.
    ASSERT_TRUE(waitUntil([&] { return await(core->getConnections()).size() == 1; }, 30s))
        << "the core lists the held request";
    // With 4 reads begun so far, read 5 is the one to record. Read 4 may still be waiting for its
    // reply, but it was started too early to count.
    firstReadAfter = reads + 1;
    ASSERT_TRUE(waitUntil([&] { return dashboard.connections() == 1; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return firstAnswerAfter.has_value(); }, 30s));
    // The display alone could have caught up several ticks later; the recorded answer shows that
    // the very first read already carried the connection.
    EXPECT_EQ(*firstAnswerAfter, 1) << "the first tick after the core lists it shows it";
    EXPECT_GT(dashboard.memory(), 0) << "the core's memory sample shows too";
    curl->kill();
    curl->waitForFinished();
}

} // namespace
