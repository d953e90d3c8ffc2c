// The support chat's visitor as read from the signed-in session's records.

#include "account/providers/session_holders.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/storage/key_value_store.h"
#include "support/qt_printers.h"
#include "views/chat/chat_identity_reader.h"
#include "views/views_state_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// The LL suffix makes the whole product 64-bit; 100 * GB is 107,374,182,400, far beyond a 32-bit
// int.
constexpr qint64 GB = 1024LL * 1024 * 1024;

class ChatIdentityReaderTest : public test::ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        // The session notifier keeps its state in the account storage.
        account::AccountStorageProviders::overrideStorage(std::make_shared<account::SharedPrefsStorage>(
            KeyValueStore::open(dir.filePath(QStringLiteral("account.json")))));
    }
    void TearDown() override
    {
        // Undoes the override while the fixture and its directory still exist, so later tests do
        // not keep a store backed by this test's file.
        account::AccountStorageProviders::resetForTests();
        ViewsStateFixture::TearDown();
    }

    // As a member it exists before SetUp opens account.json in it and is removed only after
    // TearDown has run.
    QTemporaryDir dir;
};

TEST_F(ChatIdentityReaderTest, TheVisitorComesFromTheUserAndSubscriptionRecords)
{
    // With neither record set there is no visitor at all, rather than an identity with blank
    // fields.
    EXPECT_FALSE(readChatIdentity(*holders));

    account::DomainUser user;
    user.email = QStringLiteral("visitor@example.com");
    user.balanceInCents = 1990;
    holders->get(account::userInfoProvider).setState(user);
    std::optional<account::ChatIdentity> identity = readChatIdentity(*holders);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->email, "visitor@example.com");
    // 1990 cents are 19.90 in whole units, and the trailing zero is dropped.
    EXPECT_EQ(identity->balance, QStringLiteral("¥19.9"));
    EXPECT_FALSE(identity->plan);
    EXPECT_FALSE(identity->remaining);

    account::DomainSubscription plan;
    plan.email = QStringLiteral("plan@example.com");
    plan.uuid = QStringLiteral("u");
    plan.planName = QStringLiteral("Pro");
    plan.transferLimit = 100 * GB;
    plan.downloadedBytes = 25 * GB;
    plan.hasUsageData = true;
    // Noon keeps the date on 5 March even if a conversion shifts the time by a few hours; the
    // expected text has no zero padding.
    plan.expiredAt = DateTime::fromQDateTime(QDateTime(QDate(2030, 3, 5), QTime(12, 0)));
    holders->get(account::subscriptionInfoProvider).setState(plan);
    identity = readChatIdentity(*holders);
    ASSERT_TRUE(identity);
    // The user record's address comes first.
    EXPECT_EQ(identity->email, "visitor@example.com");
    EXPECT_EQ(identity->plan, QStringLiteral("Pro"));
    EXPECT_EQ(identity->expiry, QStringLiteral("2030/3/5"));
    // 100 GB limit less 25 GB downloaded leaves 75 GB, and 75 / 100 gives 75.0%.
    EXPECT_EQ(identity->remaining, QStringLiteral("75GB (75.0%)"));

    // Clearing the user record while the plan stays shows the fallback: the address now comes from
    // the subscription.
    holders->get(account::userInfoProvider).setState(std::nullopt);
    EXPECT_EQ(readChatIdentity(*holders)->email, "plan@example.com");
}

} // namespace
