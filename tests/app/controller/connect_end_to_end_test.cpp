// Connect and disconnect through the whole client, headless: an encrypted
// profile applied at start-up, the stand-in core started from it, the
// desktop's proxy (gsettings in a private key file) following the
// connection, real traffic through the core's mixed port to a loopback
// server, and the statistics the ticks keep.

#include "controller_fixture.h"

#include "desktop/command_runner.h"
#include "desktop/gsettings_proxy.h"
#include "desktop/proxy_manager.h"
#include "desktop/registry.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/state_selectors.h"
#include "support/async_test.h"

#include <QHttpServerResponse>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

const QString kProxy = QStringLiteral("org.gnome.system.proxy");
const QString kHttp = QStringLiteral("org.gnome.system.proxy.http");

class ConnectEndToEnd : public ControllerFixture {
protected:
    IniRegistry registry { env.path(QStringLiteral("cfg/registry.ini")) };
    WindowsSysProxyMarker marker { &registry, QStringLiteral("/usr/bin/zuvi") };
    GsettingsProxy gsettings;
    QStringList proxyErrors;
};

TEST_F(ConnectEndToEnd, ConnectsCarriesTrafficAndDisconnects)
{
    QHttpServer web;
    web.route("/hello", [] { return QStringLiteral("hello through the core"); });
    const quint16 webPort = web.listen(QHostAddress::LocalHost);
    ASSERT_NE(webPort, 0);

    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    makeController();

    ProxyManager proxyManager({ &gsettings, marker, [this](const QString& text) { proxyErrors.append(text); },
                                [](const QString&, const QString&) {}, nullptr });
    proxyManager.initState();
    auto proxyState = holders->use(proxyStateProvider);
    auto proxyWatch = reactive::watch(
        proxyState, [&](const ProxyState&, const ProxyState& next) { proxyManager.deliver(next); }, true);

    // Start-up applies the stored profile: the core runs, not connected yet.
    await(controller->init());
    EXPECT_TRUE(holders->get(initProvider).state());
    ASSERT_TRUE(core->isInit());
    EXPECT_FALSE(runTime());
    ASSERT_TRUE(waitUntil([&] { return proxyManager.isIdle(); }, 30s));
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kProxy, "mode"), QStringLiteral("'none'"));

    await(controller->updateStatus(true));
    ASSERT_TRUE(lifecycle->startTime());
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();

    // The desktop points at the core's mixed port.
    ASSERT_TRUE(
        waitUntil([&] { return ScopedDesktopEnv::gsettingsGet(kProxy, "mode") == QStringLiteral("'manual'"); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return proxyManager.isIdle(); }, 30s));
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kHttp, "host"), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kHttp, "port"), QString::number(mixedPort()));
    EXPECT_EQ(marker.current(), WindowsSysProxyMarker::address(mixedPort()));

    // Traffic flows through the core to the loopback server.
    const auto fetched = await(
        CommandRunner::run(QStringLiteral("curl"),
                           { "-sS", "--noproxy", "", "-x", QStringLiteral("http://127.0.0.1:%1").arg(mixedPort()),
                             QStringLiteral("http://127.0.0.1:%1/hello").arg(webPort) },
                           30s));
    ASSERT_TRUE(fetched.succeeded());
    EXPECT_EQ(fetched.output, QByteArrayLiteral("hello through the core"));

    // The ticks count run time, traffic and today's totals.
    auto& totalTraffic = holders->get(totalTrafficProvider);
    ASSERT_TRUE(
        waitUntil([&] { return runTime().value_or(0) >= 2000 && totalTraffic.state().down().value() > 0; }, 30s));
    EXPECT_GT(holders->get(trafficsProvider).state()->size(), 1);
    const QString dayKey = TrafficStats::kDayPrefix + TrafficStats::dayKeyOf(QDateTime::currentDateTime());
    ASSERT_TRUE(waitUntil([&] { return store->getString(dayKey).has_value(); }, 15s));
    const QString todayText = store->getString(dayKey).value_or(QString());
    const auto today = TrafficStats::parsePair(&todayText);
    EXPECT_GT(today.first + today.second, 0);
    EXPECT_GT(stats->dayDown(), 0);

    await(controller->updateStatus(false));
    EXPECT_FALSE(lifecycle->startTime());
    EXPECT_FALSE(runTime());
    EXPECT_EQ(totalTraffic.state().up().value(), 0);
    EXPECT_EQ(totalTraffic.state().down().value(), 0);
    EXPECT_EQ(holders->get(trafficsProvider).state()->size(), 0);
    ASSERT_TRUE(
        waitUntil([&] { return ScopedDesktopEnv::gsettingsGet(kProxy, "mode") == QStringLiteral("'none'"); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return proxyManager.isIdle(); }, 30s));
    EXPECT_EQ(marker.current(), std::nullopt);

    // No tick after the stop.
    spin(2500ms);
    EXPECT_FALSE(lifecycle->loopArmed());
    EXPECT_FALSE(runTime());
    EXPECT_EQ(holders->get(trafficsProvider).state()->size(), 0);
    EXPECT_TRUE(proxyErrors.isEmpty()) << proxyErrors.join(" | ").toStdString();
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();
}

} // namespace
