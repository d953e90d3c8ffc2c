// Another program holds the mixed port. The subscription still loads its
// nodes from the core; a connect does not go through but names the port in
// the interface language and offers the port setting; once another port is
// chosen, the connect carries traffic.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "app/import/board_profile_import_service.h"
#include "app/import/import_services.h"
#include "desktop/command_runner.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "subscription/import_fixture.h"
#include "support/async_test.h"

#include <QHttpServer>
#include <QTcpServer>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class MixedPortTaken : public ControllerFixture {
protected:
    void SetUp() override
    {
        AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt });
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
        taken = other.serverPort();
        holders->get(appConfigProvider).updateConfig([this](const Config& config) {
            return config.copyWith([this](Config& c) { c.patchClashConfig.mixedPort = taken; });
        });
        services.updateGroups = [this]() -> QCoro::Task<> {
            const QList<Group> groups = co_await core->getProxiesGroups();
            holders->get(groupsProvider).setValue(groups);
        };
    }
    void TearDown() override { Intl::instance().reset(); }

    bool nodesShown() const { return !holders->get(groupsProvider).state().isEmpty(); }
    void expectDisconnected() const
    {
        EXPECT_FALSE(lifecycle->startTime());
        EXPECT_FALSE(runTime());
        EXPECT_FALSE(lifecycle->loopArmed());
    }

    /// The other program: it only holds the port.
    QTcpServer other;
    int taken = 0;
    QStringList offers;
};

TEST_F(MixedPortTaken, TheNodesLoadTheConnectNamesThePortAndAnotherPortConnects)
{
    services.offerMixedPortChange = [this](const QString& message) { offers.append(message); };
    makeController();
    SubscriptionPanel panel;
    panel.preset(QStringLiteral("t1"), "nodes");
    BoardProfileImportService imports(test::importServicesOver(importServicesFor(*controller)));

    // Signing in imports the subscription: its nodes load although the core
    // could not take the port.
    const ImportResult imported = await(imports.importSubscription(panel.url(QStringLiteral("t1")), {}, {}));
    ASSERT_TRUE(imported.success) << imported.message.value_or(QString()).toStdString();
    EXPECT_TRUE(core->isInit());
    EXPECT_TRUE(nodesShown());
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();

    // A connect stops short of the held port and offers the setting.
    await(controller->updateStatus(true));
    expectDisconnected();
    ASSERT_EQ(offers.size(), 1) << toastTexts().join(" | ").toStdString();
    EXPECT_EQ(offers[0],
              QStringLiteral("Port %1 is used by another program. Choose another proxy port, then connect "
                             "again.")
                  .arg(taken));
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();
    EXPECT_TRUE(nodesShown());
    EXPECT_TRUE(core->isInit());

    // The user picks another port; the next connect goes through it.
    QHttpServer web;
    web.route("/hello", [] { return QStringLiteral("hello through the core"); });
    const quint16 webPort = web.listen(QHostAddress::LocalHost);
    ASSERT_NE(webPort, 0);
    useFreeMixedPort();
    await(controller->updateStatus(true));
    ASSERT_TRUE(lifecycle->startTime());
    // Each second's run time reads the start: in UTC, no zone look-up.
    EXPECT_EQ(lifecycle->startTime()->timeSpec(), Qt::UTC);
    EXPECT_TRUE(runTime());
    EXPECT_EQ(offers.size(), 1);
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();
    const auto fetched = await(
        CommandRunner::run(QStringLiteral("curl"),
                           { "-sS", "--noproxy", "", "-x", QStringLiteral("http://127.0.0.1:%1").arg(mixedPort()),
                             QStringLiteral("http://127.0.0.1:%1/hello").arg(webPort) },
                           30s));
    ASSERT_TRUE(fetched.succeeded());
    EXPECT_EQ(fetched.output, QByteArrayLiteral("hello through the core"));
    await(controller->updateStatus(false));
}

TEST_F(MixedPortTaken, APortFreedSinceTheStartIsTakenOnTheNextConnect)
{
    // Without a shell to offer the setting, the same words come as a toast.
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    await(controller->updateStatus(true));
    expectDisconnected();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, appLocalizations().proxyPortInUse(taken));
    EXPECT_EQ(toasts[0].kind, ToastKind::error);

    // The other program ends: the same port now connects.
    other.close();
    await(controller->updateStatus(true));
    ASSERT_TRUE(lifecycle->startTime());
    EXPECT_EQ(mixedPort(), taken);
    EXPECT_EQ(toasts.size(), 1u) << toastTexts().join(" | ").toStdString();
    await(controller->updateStatus(false));
}

} // namespace
