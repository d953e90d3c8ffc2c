// The Retry of an empty node list and the unusable-subscription verdict on a
// signed-in session against the stand-in panel process: the account's
// address is imported afresh, a failed address is retried when the record
// has none, and without either the session reads the subscription again;
// the verdict follows what the panel says of the plan.

#include "account/providers/session_holders.h"
#include "app/import/profile_import_provider.h"
#include "app/import/profile_import_wiring.h"
#include "app_session_fixture.h"
#include "state/holders/app_config_notifier.h"
#include "subscription/import_fixture.h"
#include "support/async_test.h"

#include <QUrlQuery>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

class NodeImportRetryPanelTest : public test::AppSessionFixture {
protected:
    void SetUp() override
    {
        AppSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        address = record()->subscribeUrl;
        ASSERT_FALSE(address.isEmpty());
        // What start-up wires: the import service over the profiles, attached
        // to the holders' notifier, and the session importing through it.
        wiring = std::make_unique<ProfileImportWiring>(fake.services().app, fake.quietSubscriptionSide(), *session,
                                                       appHolders());
        imports = &appHolders().get(profileImportProvider);
    }

    void TearDown() override
    {
        wiring.reset();
        AppSessionFixture::TearDown();
    }

    std::optional<DomainSubscription> record() { return appHolders().get(subscriptionInfoProvider).state(); }
    QString token() const { return QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("token")); }
    int downloads() const
    {
        return control(QStringLiteral("/_sim/subscription?token=") + token()).value("downloads", -1);
    }
    void feed(Json settings) const
    {
        settings["token"] = token().toStdString();
        control(QStringLiteral("/_sim/subscription"), settings);
    }
    test::FakeApp fake;
    std::unique_ptr<ProfileImportWiring> wiring;
    ProfileImportNotifier* imports = nullptr;
    QString address;
};

} // namespace

TEST_F(NodeImportRetryPanelTest, TheAccountsAddressIsImportedAfreshEveryTime)
{
    await(retryNodeImport(appHolders()));
    EXPECT_EQ(imports->state().status, ImportStatus::success);
    EXPECT_EQ(imports->state().currentUrl, address);
    ASSERT_EQ(fake.profiles.size(), 1);
    EXPECT_EQ(downloads(), 1);

    // A plain request is skipped right after a success with a current
    // profile; the Retry is not.
    appHolders().get(currentProfileIdProvider).setValue(fake.current);
    EXPECT_TRUE(await(imports->importSubscription(address)));
    EXPECT_EQ(downloads(), 1);
    await(retryNodeImport(appHolders()));
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(imports->state().status, ImportStatus::success);
}

TEST_F(NodeImportRetryPanelTest, WithoutAnAddressInTheRecordTheFailedImportIsRetried)
{
    feed(Json { { "failStatus", 404 } });
    EXPECT_FALSE(await(imports->importSubscription(address)));
    EXPECT_EQ(imports->state().status, ImportStatus::failed);
    EXPECT_TRUE(fake.profiles.isEmpty());

    auto blank = *record();
    blank.subscribeUrl.clear();
    appHolders().get(subscriptionInfoProvider).setState(blank);
    feed(Json { { "failStatus", 0 }, { "preset", "nodes" } });
    const int reads = hits(QStringLiteral("/user/getSubscribe"));
    await(retryNodeImport(appHolders()));
    EXPECT_EQ(imports->state().status, ImportStatus::success);
    EXPECT_EQ(fake.profiles.size(), 1);
    EXPECT_EQ(downloads(), 2);
    EXPECT_EQ(hits(QStringLiteral("/user/getSubscribe")), reads);
}

TEST_F(NodeImportRetryPanelTest, WithNothingToRetryTheSessionReadsTheSubscriptionAndImportsIt)
{
    appHolders().get(subscriptionInfoProvider).setState(std::nullopt);
    const int reads = hits(QStringLiteral("/user/getSubscribe"));
    await(retryNodeImport(appHolders()));
    EXPECT_EQ(hits(QStringLiteral("/user/getSubscribe")), reads + 1);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->subscribeUrl, address);
    // The session imports what it read through the same notifier.
    ASSERT_TRUE(test::waitUntil([&] { return imports->state().status == ImportStatus::success; }));
    EXPECT_EQ(imports->state().currentUrl, address);
    EXPECT_EQ(fake.profiles.size(), 1);
}

TEST_F(NodeImportRetryPanelTest, TheUnusableVerdictFollowsThePanelsPlan)
{
    const auto unusable = watchSubscriptionUnusable(appHolders());
    QList<bool> changes;
    auto watch = reactive::watch(unusable, [&changes](bool, bool now) { changes.append(now); });
    EXPECT_FALSE(unusable->get());

    panelChanges(Json { { "transfer_enable", 1000 }, { "upload", 400 }, { "download", 600 } });
    EXPECT_TRUE(unusable->get()) << "traffic used up";
    panelChanges(Json { { "transfer_enable", 0 } });
    EXPECT_FALSE(unusable->get()) << "a total of 0 is no limit";
    panelChanges(Json { { "expired_at", serverNow() - 60 } });
    EXPECT_TRUE(unusable->get()) << "past its end";
    panelChanges(Json { { "expired_at", serverNow() + 30 * 86400 } });
    EXPECT_FALSE(unusable->get());
    panelChanges(Json { { "plan_id", nullptr } });
    EXPECT_TRUE(unusable->get()) << "no plan";
    EXPECT_EQ(changes, (QList<bool> { true, false, true, false, true }));
}
