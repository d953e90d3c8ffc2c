// The proxies page against the stand-in core: picks reach the core once per
// debounce window, groups whose node cannot be chosen answer with a tip, a
// group test keeps at most 24 requests at the core and every node, whatever
// its name, gets its own delay shown at 70 %; the page may go at any turn of
// its operations.

#include "controller_fixture.h"

#include "common/async/completer.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"
#include "ui/router.h"
#include "views/home/auto_latency_service.h"
#include "views/home/auto_latency_wiring.h"
#include "views/proxies/proxies_page_model.h"
#include "views/proxies/proxies_route.h"
#include "views/proxies/smart_ranking.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

const QStringList kOddNames { QStringLiteral("a/b"), QStringLiteral("q?x=1"), QStringLiteral("h#1"),
                              QStringLiteral("amp&y"), QStringLiteral("space name") };

QByteArray pageYaml()
{
    QByteArray yaml = "mode: rule\nproxies:\n";
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    names.append(kOddNames);
    int port = 1;
    for (const QString& name : names)
        yaml += "  - {name: \"" + name.toUtf8() + "\", type: ss, server: 127.0.0.1, port: " + QByteArray::number(port++)
            + ", cipher: aes-128-gcm, password: p}\n";
    yaml += "proxy-groups:\n  - {name: Proxy, type: select, proxies: [";
    yaml += "\"" + names.join(QStringLiteral("\", \"")).toUtf8() + "\"]}\n";
    yaml += "  - {name: Chain, type: relay, proxies: [n0, n1]}\n";
    yaml += "  - {name: Smart, type: smart, proxies: [n0, n1]}\n";
    yaml += "rules:\n  - MATCH,DIRECT\n";
    return yaml;
}

// The address the core measures against: answers every request late (150 ms
// unless set otherwise).
class SlowProbeTarget {
public:
    std::chrono::milliseconds late { 150 };

    SlowProbeTarget()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    QTimer::singleShot(late, socket, [socket] {
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                        socket->flush();
                    });
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

class ProxiesPageCore : public ControllerFixture {
protected:
    void start()
    {
        storeProfile(QStringLiteral("1"), pageYaml());
        useFreeMixedPort();
        holders->get(appSettingProvider).updateState([this](const AppSettingProps& s) {
            return s.copyWith([this](AppSettingProps& n) { n.testUrl = target.url(); });
        });
        makeController();
        await(controller->applyProfile(true));
        ASSERT_TRUE(core->isInit());
        await(controller->groups().updateGroups());
        ASSERT_FALSE(holders->get(groupsProvider).state().isEmpty());
    }
    QString coreNow(const QString& group)
    {
        const auto groups = await(core->getProxiesGroups());
        const auto found = getGroup(groups, group);
        return found ? found->now.value_or(QString()) : QString();
    }
    ProxiesPageActions countedActions()
    {
        ProxiesPageActions actions = proxiesPageActions(*controller);
        auto real = actions.delayTests.getDelay;
        actions.delayTests.getDelay = [this, real](QString url, QString name, int timeoutMs) -> QCoro::Task<Delay> {
            peak = std::max(peak, ++inFlight);
            ++requests;
            auto request = real(url, name, timeoutMs);
            const Delay result = co_await std::move(request);
            --inFlight;
            co_return result;
        };
        return actions;
    }

    SlowProbeTarget target;
    int inFlight = 0;
    int peak = 0;
    int requests = 0;
    SmartRanking ranking;
};

TEST_F(ProxiesPageCore, TwoQuickPicksSwitchTheCoreOnceToTheSecond)
{
    start();
    ProxiesPageModel page(*holders, proxiesPageActions(*controller), nullptr, nullptr, &ranking);
    ASSERT_EQ(coreNow("Proxy"), "n0");
    page.selectNode(QStringLiteral("Proxy"), QStringLiteral("n1"));
    spin(100ms);
    page.selectNode(QStringLiteral("Proxy"), QStringLiteral("n2"));
    // Recorded at once and shown as chosen; the core waits for the debounce.
    EXPECT_EQ(controller->currentProfile()->selectedMap.value("Proxy"), "n2");
    EXPECT_EQ(coreNow("Proxy"), "n0");
    ASSERT_TRUE(waitUntil([&] { return !controller->proxyChanges().isProxyChangeInFlight("Proxy"); }, 10s));
    EXPECT_EQ(coreNow("Proxy"), "n2");
    ASSERT_TRUE(waitUntil([&] { return page.currentNodes()->cell(2).selected; }, 5s));

    page.selectNode(QStringLiteral("Chain"), QStringLiteral("n1"));
    page.selectNode(QStringLiteral("Smart"), QStringLiteral("n1"));
    const QStringList texts = toastTexts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[texts.size() - 2], appLocalizations().text(QStringLiteral("notSelectedTip")));
    EXPECT_EQ(texts.last(), appLocalizations().text(QStringLiteral("smartCannotPin")));
    EXPECT_FALSE(controller->currentProfile()->selectedMap.contains("Chain"));
    EXPECT_FALSE(controller->currentProfile()->selectedMap.contains("Smart"));
}

TEST_F(ProxiesPageCore, AGroupTestKeepsAtMost24RequestsAndEveryNodeGetsItsOwnDelay)
{
    start();
    ProxiesPageModel page(*holders, countedActions(), nullptr, nullptr, &ranking);
    await(page.delayTestGroup(QStringLiteral("Proxy")));
    EXPECT_EQ(requests, 30);
    EXPECT_LE(peak, 24);
    EXPECT_EQ(peak, 24);

    const DelayMap& delays = holders->get(delayDataSourceProvider).state();
    const auto* measured = delays.find(target.url());
    ASSERT_NE(measured, nullptr);
    ProxyNodesModel* nodes = page.nodesOf(QStringLiteral("Proxy"));
    ASSERT_NE(nodes, nullptr);
    for (const QString& name : kOddNames) {
        const auto* value = measured->find(name);
        ASSERT_NE(value, nullptr) << name.toStdString();
        ASSERT_TRUE(value->has_value()) << name.toStdString();
        ASSERT_GT(**value, 0) << name.toStdString();
        const int row = nodes->indexOf(name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(nodes->cell(row).delayText(), QStringLiteral("%1 ms").arg(std::max(**value * 70 / 100, 1)))
            << name.toStdString();
    }
}

// A pick as the page makes it, until the groups read from the core name it:
// the debounce, then the core's answer and the groups read again.
QCoro::Task<> pickUntilTaken(ProxiesPageModel& page, HolderContainer& holders, QString node)
{
    const auto taken = Completer<bool>::create();
    const auto chosen = reactive::select(holders.get(groupsProvider).node(), [](const QList<Group>& groups) {
        const auto group = getGroup(groups, QStringLiteral("Proxy"));
        return group ? group->now.value_or(QString()) : QString();
    });
    // Completed a turn later: resumed inside the watcher, this frame would
    // end the watch it is called from.
    const reactive::Subscription watch = reactive::watch(chosen, [taken, node](const QString&, const QString& now) {
        if (now == node)
            QTimer::singleShot(0, [taken] { taken->complete(true); });
    });
    page.selectNode(QStringLiteral("Proxy"), node);
    co_await taken->future();
}

QCoro::Task<> testGroupOf(AutoLatencyService& latency, Group group)
{
    co_await latency.testCurrentGroupNodes(true, std::move(group));
}

TEST_F(ProxiesPageCore, ThePageMayGoAtEveryTurnOfItsOperations)
{
    target.late = 0ms;
    start();
    AutoLatencyService latency(autoLatencyDeps(*controller));
    latency.initialize(holders.get());
    const auto proxyGroup = getGroup(holders->get(groupsProvider).state(), QStringLiteral("Proxy"));
    ASSERT_TRUE(proxyGroup);
    {
        const ProxiesPageModel page(*holders, proxiesPageActions(*controller), nullptr, nullptr, &ranking);
        ASSERT_EQ(page.groupNames().value(page.currentIndex()), QStringLiteral("Proxy"));
    }
    int picks = 0;
    struct Case {
        const char* name;
        /// The page tests a tab it opens, with the window's automatic test.
        bool autoTest;
        std::function<QCoro::Task<>(ProxiesPageModel&)> run;
        /// Longer turns for a run that idles through a debounce.
        TurnOptions turns = {};
    };
    const Case cases[] = {
        { "a list header's group test", false,
          [](ProxiesPageModel& page) { return page.delayTestGroup(QStringLiteral("Proxy")); } },
        { "the floating button's test of the tab", false,
          [](ProxiesPageModel& page) { return page.delayTestCurrentGroup(); } },
        { "a node pick",
          false,
          [&](ProxiesPageModel& page) {
              return pickUntilTaken(page, *holders, QStringLiteral("n%1").arg(3 + picks++ % 2));
          },
          { 250ms } },
        // The page's own test of the tab it opens on joins this batch of
        // the same group, so the run lasts as long as the page's wait.
        { "the test of the tab the page opens on", true,
          [&](ProxiesPageModel&) { return testGroupOf(latency, *proxyGroup); } },
    };
    // As the window wires it.
    const std::function<QCoro::Task<bool>(Group)> autoTest
        = [&latency](Group group) { return latency.testCurrentGroupNodes(false, std::move(group)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxiesPageActions actions = proxiesPageActions(*controller, c.autoTest ? autoTest : nullptr);
        destroyAtEachTurn<ProxiesPageModel, void>(
            [&] { return std::make_unique<ProxiesPageModel>(*holders, actions, nullptr, nullptr, &ranking); }, c.run,
            c.turns);
    }
}

TEST_F(ProxiesPageCore, TheProxiesRouteOpensThePageWithItsModel)
{
    start();
    Router router(nullptr);
    registerProxiesPage(router, *controller);
    router.setSignedIn(true);
    QUrl shown;
    QVariantMap properties;
    QObject::connect(&router, &Router::pushRequested, [&](int, const QUrl& component, const QVariantMap& given, bool) {
        shown = component;
        properties = given;
    });
    router.go(QStringLiteral("/"));
    router.pushLocation(kProxiesLocation);
    EXPECT_EQ(router.location(), kProxiesLocation);
    EXPECT_TRUE(shown.toString().endsWith(QStringLiteral("/ProxiesPage.qml")));
    auto* page = qobject_cast<ProxiesPageModel*>(properties.value(QStringLiteral("model")).value<QObject*>());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->groupNames().contains(QStringLiteral("Proxy")));
}

} // namespace
