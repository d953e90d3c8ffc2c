// A subscription imported through the controller, against the stand-in panel
// and core: the new profile is applied and the core serves its groups; a
// profile the core refuses is rolled back to the previous one.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "app/import/board_profile_import_service.h"
#include "app/import/import_services.h"
#include "app/nodes/node_favorites_store.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "subscription/import_fixture.h"
#include "support/async_test.h"

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;

namespace {

class SubscriptionImport : public ControllerFixture {
protected:
    // The messages and labels are compared with the English texts below, so the language is fixed
    // here.
    void SetUp() override { AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt }); }
    void TearDown() override
    {
        // The language and the decryption key are held process-wide and would carry over into the
        // next test. The key goes back to the one from the build values.
        Intl::instance().reset();
        BoardDecryptHelper::setActiveKey(BuildValues::instance().value(QStringLiteral("XOR_KEY")));
    }

    // Waits for the whole import, rollback included, so the caller can check profiles and core
    // right after it returns.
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
        // Groups come from the core, not from the profile's text, so a filled holder shows that
        // the core really took the imported profile.
        const QList<Group> groups = co_await core->getProxiesGroups();
        holders->get(groupsProvider).setValue(groups);
    };
    // Made after the port and the group refresh are set, so that both are in place when the first
    // import applies a profile.
    makeController();
    panel.preset(QStringLiteral("t1"), "nodes");
    BoardProfileImportService service(test::importServicesOver(importServicesFor(*controller)));

    const ImportResult first = import(service, panel.url(QStringLiteral("t1")));
    ASSERT_TRUE(first.success) << first.message.value_or(QString()).toStdString();
    ASSERT_EQ(profiles().size(), 1);
    // Kept for the second half, where the same id must still be the current one after the refusal.
    const QString firstId = profiles().first().id;
    EXPECT_EQ(current(), firstId);
    EXPECT_TRUE(core->isInit());
    EXPECT_FALSE(holders->get(groupsProvider).state().isEmpty());
    // Checked after the success and again after the refusal: a flag left set on either path would
    // make an import look unfinished.
    EXPECT_FALSE(controller->importInProgress());

    panel.preset(QStringLiteral("t2"), "core-rejected");
    const ImportResult refused = import(service, panel.url(QStringLiteral("t2")));
    EXPECT_FALSE(refused.success);
    // The rollback has two sides: the current id points to the first profile again, and the list
    // no longer holds the refused one.
    EXPECT_EQ(current(), firstId);
    ASSERT_EQ(profiles().size(), 1);
    EXPECT_EQ(profiles().first().id, firstId);
    EXPECT_FALSE(controller->importInProgress());
}

TEST_F(SubscriptionImport, AFreshImportTakesTheFavouritesAndLeavesNoOldBody)
{
    useFreeMixedPort();
    services.updateGroups = [this]() -> QCoro::Task<> {
        const QList<Group> groups = co_await core->getProxiesGroups();
        holders->get(groupsProvider).setValue(groups);
    };
    makeController();
    panel.preset(QStringLiteral("t1"), "nodes");
    BoardProfileImportService service(test::importServicesOver(importServicesFor(*controller)));
    ASSERT_TRUE(import(service, panel.url(QStringLiteral("t1"))).success);
    const QString firstId = profiles().first().id;
    const QString firstBody = pipeline->profilePath(firstId);
    ASSERT_TRUE(QFile::exists(firstBody));
    auto& favourites = NodeFavoritesStore::instance();
    // Favourites are stored per profile id, so this one would be lost with the old id unless the
    // next import carries it over.
    await(favourites.toggle(firstId, QStringLiteral("Node 2")));

    // The same token now answers with another body. The import does not update the old profile in
    // place but puts one with a new id in its stead.
    panel.preset(QStringLiteral("t1"), "changed");
    ASSERT_TRUE(import(service, panel.url(QStringLiteral("t1"))).success);
    ASSERT_EQ(profiles().size(), 1);
    const QString secondId = profiles().first().id;
    ASSERT_NE(secondId, firstId);
    EXPECT_TRUE(favourites.isFavorite(secondId, QStringLiteral("Node 2")));
    // Waited for rather than checked at once, as removing the old body and the old favourites may
    // end after the import has returned.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(firstBody) && favourites.favoritesOf(firstId).isEmpty(); }));
    EXPECT_TRUE(QFile::exists(pipeline->profilePath(secondId)));
}

TEST_F(SubscriptionImport, StandInFormatsAndRefusals)
{
    useFreeMixedPort();
    services.updateGroups = [this]() -> QCoro::Task<> {
        const QList<Group> groups = co_await core->getProxiesGroups();
        holders->get(groupsProvider).setValue(groups);
    };
    makeController();
    // This is the key the panel is told to encrypt with below. The "wrong" row uses another one,
    // so its body cannot be read with it.
    BoardDecryptHelper::setActiveKey(QStringLiteral("stand-in-key"));
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral("yes"));
    BoardProfileImportService service(test::importServicesOver(importServicesFor(*controller)));

    // The provider's encrypted form inside {"data"}, with its file name.
    panel.set(QStringLiteral("enc"),
              Json { { "preset", "nodes" },
                     { "encryptKey", "stand-in-key" },
                     { "wrapData", true },
                     { "fileName", "Sealed Plan" } });
    const ImportResult sealed = import(service, panel.url(QStringLiteral("enc")));
    ASSERT_TRUE(sealed.success) << sealed.message.value_or(QString()).toStdString();
    ASSERT_EQ(profiles().size(), 1);
    // A copy of the whole profile, against which each refused reply is compared.
    const Profile kept = profiles().first();
    EXPECT_EQ(kept.label, QStringLiteral("Sealed Plan"));
    EXPECT_FALSE(holders->get(groupsProvider).state().isEmpty());

    // Replies that must not replace it: share links, a wrong key, refusals.
    const struct {
        // The token doubles as the label in failure messages, and gives each row a panel answer of
        // its own.
        const char* token;
        Json settings;
        // The key of the expected text, looked up in English when the result is compared.
        const char* message;
    } refused[] = {
        { "links", Json { { "preset", "share-links" } }, "subMismatchUser" },
        { "wrong", Json { { "preset", "nodes" }, { "encryptKey", "another-key" } }, "subMismatchUser" },
        { "gone", Json { { "failStatus", 403 }, { "failBody", "token is invalid" } }, "subMismatchUser" },
        { "html", Json { { "failStatus", 403 } }, "subMismatchUser" },
        { "missing", Json { { "failStatus", 404 } }, "impErrDownload" },
        { "empty", Json { { "body", "" } }, "subMismatchUser" },
        { "groups", Json { { "preset", "no-nodes" } }, "impErrNoNodes" },
    };
    // The status decides part of the outcome: "missing" with 404 must give the download error,
    // while the 403 rows "gone" and "html" must give the mismatch text. After each row the sealed
    // profile must still be the only one and the current one, so the rows do not build on each
    // other.
    for (const auto& r : refused) {
        panel.set(QString::fromLatin1(r.token), r.settings);
        const ImportResult result = import(service, panel.url(QString::fromLatin1(r.token)));
        EXPECT_FALSE(result.success) << r.token;
        EXPECT_EQ(result.message, AppLocalizations::englishText(QString::fromLatin1(r.message))) << r.token;
        EXPECT_EQ(profiles(), QList<Profile> { kept }) << r.token;
        EXPECT_EQ(current(), kept.id) << r.token;
    }

    // An empty 403 for an account the panel does not call valid: the hint
    // profile whose nodes say how to renew.
    panel.set(QStringLiteral("expired"), Json { { "failStatus", 403 }, { "failBody", "" } });
    // The "html" row also answers 403 but sets no failBody. Here the body is explicitly empty, and
    // that difference turns a refusal into a successful import.
    const ImportResult expired = import(service, panel.url(QStringLiteral("expired")));
    EXPECT_TRUE(expired.success) << expired.message.value_or(QString()).toStdString();
    // The hint takes the place of the sealed profile, so there is still one profile, now under the
    // expiry label.
    ASSERT_EQ(profiles().size(), 1);
    EXPECT_EQ(profiles().first().label, AppLocalizations::englishText(QStringLiteral("subscriptionExpiredLabel")));
}
