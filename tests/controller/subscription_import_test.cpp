// A subscription imported through the controller, against the stand-in panel
// and core: the new profile is applied and the core serves its groups; a
// profile the core refuses is rolled back to the previous one.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "board_profile_import_service.h"
#include "import_services.h"
#include "providers/app_config_notifier.h"
#include "providers/app_state_notifier.h"
#include "providers/profiles.h"
#include "support/async_test.h"

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;

namespace {

class SubscriptionImport : public ControllerFixture {
protected:
    ImportResult import(BoardProfileImportService& service, const QString& url)
    {
        return await(service.importSubscription(url, {}, {}));
    }
    QList<Profile> profiles() const { return holders->get(profilesProvider).state(); }
    std::optional<QString> current() const { return holders->get(currentProfileIdProvider).state(); }

    SubscriptionPanel panel;
};

} // namespace

TEST_F(SubscriptionImport, NewAccountsSubscriptionIsAppliedAndARefusedOneRolledBack)
{
    useFreeMixedPort();
    // The groups the core serves, as the application's group refresh reads them.
    services.updateGroups = [this]() -> QCoro::Task<> {
        const QList<Group> groups = co_await core->getProxiesGroups();
        holders->get(groupsProvider).setValue(groups);
    };
    makeController();
    panel.preset(QStringLiteral("t1"), "nodes");
    BoardProfileImportService service(importServicesFor(*controller));

    const ImportResult first = import(service, panel.url(QStringLiteral("t1")));
    ASSERT_TRUE(first.success) << first.message.value_or(QString()).toStdString();
    ASSERT_EQ(profiles().size(), 1);
    const QString firstId = profiles().first().id;
    EXPECT_EQ(current(), firstId);
    EXPECT_TRUE(core->isInit());
    EXPECT_FALSE(holders->get(groupsProvider).state().isEmpty());
    EXPECT_FALSE(controller->importInProgress());

    panel.preset(QStringLiteral("t2"), "core-rejected");
    const ImportResult refused = import(service, panel.url(QStringLiteral("t2")));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(current(), firstId);
    ASSERT_EQ(profiles().size(), 1);
    EXPECT_EQ(profiles().first().id, firstId);
    EXPECT_FALSE(controller->importInProgress());
}
