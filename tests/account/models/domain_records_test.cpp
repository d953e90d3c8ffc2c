/*
 * Checks the cached account records: how users and subscriptions are written, sealed, read back
 * and compared, and how dates and derived values are worked out. A save turns the record into
 * JSON, where the subscription seals its address and token itself, and the service then seals the
 * whole text before it reaches the store. Reading goes the other way and also accepts older, less
 * protected forms. Sealing needs the DataProtection key in memory, so a test either loads it, lets
 * a save do so, or checks what happens without it.
 */
#include "account/models/domain_subscription.h"
#include "account/models/domain_user.h"
#include "account/models/safe_date.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "boardsdk/server_clock.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <QTimeZone>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

DomainUser sampleUser()
{
    DomainUser user;
    user.email = QStringLiteral("ann@example.com");
    user.uuid = QStringLiteral("u-1");
    user.avatarUrl = QStringLiteral("https://img.example.com/a.png");
    user.planId = 3;
    user.transferLimit = 10'000'000'000LL;
    user.balanceInCents = 1234;
    // The last digits, 456 microseconds, would be lost in a text form that stops at milliseconds.
    // The flag makes this date UTC and the next one local, so the round trip has to keep both
    // kinds.
    user.expiredAt = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456LL, true);
    user.lastLoginAt = DateTime::fromMicrosecondsSinceEpoch(1'600'000'000'000'000LL, false);
    // Differs from the reader's default of true, so a field dropped on the way would show up as an
    // inequality.
    user.remindTraffic = false;
    user.discount = 0.85;
    user.telegramId = QStringLiteral("42");
    user.metadata = parse(R"({"a":1,"b":{"c":[1,2]}})");
    return user;
}

DomainSubscription sampleSubscription()
{
    DomainSubscription s;
    // The address contains the token, which is why both fields have to be sealed.
    s.subscribeUrl = QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=0123456789abcdef0123");
    s.email = QStringLiteral("ann@example.com");
    s.uuid = QStringLiteral("u-1");
    s.planId = 3;
    s.planName = QStringLiteral("Gold");
    s.token = QStringLiteral("0123456789abcdef0123");
    s.transferLimit = 100;
    s.uploadedBytes = 40;
    s.downloadedBytes = 50;
    s.expiredAt = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, false);
    s.metadata = parse(R"({"k":"v"})");
    return s;
}

class DomainRecordsTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        // Runs first because the service below is built on the store that the base fixture
        // provides.
        test::AccountFixture::SetUp();
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("mask-key"));
        service = std::make_unique<BoardStorageService>(std::make_shared<SharedPrefsStorage>(store));
    }
    void TearDown() override
    {
        // The clock offset is process-wide. Left in place, the two hours recorded by
        // DerivedSubscriptionValues would shift expiry in later tests.
        boardsdk::ServerClock::resetForTesting();
        test::AccountFixture::TearDown();
    }
    std::unique_ptr<BoardStorageService> service;
};

} // namespace

TEST_F(DomainRecordsTest, CachedRecordsRoundTripThroughTheProtectedStore)
{
    const DomainUser user = sampleUser();
    const DomainSubscription subscription = sampleSubscription();
    ASSERT_TRUE(await(service->saveCachedRecord(CachedRecordSpec::domainUser, user)).isSuccess());
    ASSERT_TRUE(await(service->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription)).isSuccess());

    // Neither the envelope nor the record inside shows the address or token.
    const QString stored = *store->getString(QStringLiteral("xboard_domain_subscription"));
    EXPECT_FALSE(stored.contains(QStringLiteral("sub.example.com")));
    // Opens only the outer envelope. The immediate call works because the saves above have already
    // brought the key into memory.
    const Json inner = Json::parse((*DataProtection::instance().unprotectTextNow(stored)).toStdString());
    // The email is readable at this level; the address and token below are sealed a second time.
    EXPECT_EQ(inner.at("email"), "ann@example.com");
    for (const char* key : { "subscribeUrl", "token" }) {
        const QString value = inner.at(key).get<QString>();
        EXPECT_TRUE(DataProtection::isProtectedText(value)) << key;
        // This piece of the token occurs in both fields, so one search serves for each.
        EXPECT_FALSE(value.contains(QStringLiteral("0123456789abcdef"))) << key;
    }

    // A new process: the key is loaded again from the secure store.
    DataProtection::instance().resetForTests();
    // Shares nothing with the first service but the store, so the records can't come from memory
    // held there.
    BoardStorageService fresh(std::make_shared<SharedPrefsStorage>(store));
    const auto readUser = await(fresh.getCachedRecord<DomainUser>(CachedRecordSpec::domainUser));
    const auto readSub = await(fresh.getCachedRecord<DomainSubscription>(CachedRecordSpec::domainSubscription));
    ASSERT_TRUE(readUser.isSuccess() && readSub.isSuccess());
    EXPECT_EQ(readUser.data(), user);
    EXPECT_EQ(readSub.data(), subscription);
    // The kind of date is checked as well as equality: the UTC date must come back as UTC and the
    // local one as local.
    EXPECT_TRUE(readUser.data()->expiredAt->isUtc());
    EXPECT_FALSE(readUser.data()->lastLoginAt->isUtc());
}

TEST_F(DomainRecordsTest, OlderSubscriptionFormsStillRead)
{
    // The key has to be loaded by hand, as nothing has been saved yet and toJson further down
    // throws without it.
    await(DataProtection::instance().load());
    const QString address = QStringLiteral("https://sub.example.com/s/abc");
    struct Case {
        Json stored;
        // An empty address means that the rest of the record is still read; an address that can't
        // be used does not make fromJson fail.
        QString expected;
    };
    const QList<Case> cases {
        { Json(obfuscateUrl(address)), address }, // masked by an earlier version
        { Json(address), address }, // plain, not base64
        { Json(42), QString() }, // not text
        { Json(QStringLiteral("kdp1:AAAA")), QString() }, // does not open: no address, never the sealed text
    };
    for (const Case& c : cases) {
        Json doc = parse(R"({"email":"e","uuid":"u","planId":1,"transferLimit":1,"uploadedBytes":0,
                            "downloadedBytes":0})");
        doc["subscribeUrl"] = c.stored;
        const auto s = DomainSubscription::fromJson(doc);
        EXPECT_EQ(s.subscribeUrl, c.expected) << c.stored.dump();
        // Both byte counts are zero here, yet they count as usage data.
        EXPECT_TRUE(s.hasUsageData);
        // The document has no token key, which reads as no token and not as an error.
        EXPECT_EQ(s.token, std::nullopt);
    }
    // A cache written without the envelope (plain JSON) is read as it is.
    Json plain = sampleSubscription().toJson();
    // toJson has sealed the address, so it is overwritten with the plain one; the token stays
    // sealed within a document that has no envelope.
    plain["subscribeUrl"] = address.toStdString();
    store->setString(QStringLiteral("xboard_domain_subscription"), QString::fromStdString(plain.dump()));
    const auto read = await(service->getCachedRecord<DomainSubscription>(CachedRecordSpec::domainSubscription));
    // Success alone does not show that a record was found, so data() is checked before it is
    // dereferenced.
    ASSERT_TRUE(read.isSuccess() && read.data());
    EXPECT_EQ(read.data()->subscribeUrl, address);
}

TEST_F(DomainRecordsTest, CredentialsAreNeverWrittenWithoutTheKey)
{
    // Nothing in this test has loaded the key. Throwing keeps the address and token from being
    // written as plain text.
    EXPECT_THROW(sampleSubscription().toJson(), std::exception);
    DomainSubscription empty = sampleSubscription();
    // With no address and no token there is nothing to seal, so the same call works without a key
    // and writes an empty string and a null.
    empty.subscribeUrl.clear();
    empty.token.reset();
    const Json json = empty.toJson();
    EXPECT_EQ(json.at("subscribeUrl"), "");
    EXPECT_TRUE(json.at("token").is_null());
}

TEST_F(DomainRecordsTest, UserReaderFillsDefaultsAndNeedsTheRequiredKeys)
{
    // Numbers may arrive as floating point: 1.0e10 is read as 10000000000, and a planId of 3.9 is
    // cut to 3, not rounded to 4.
    const Json minimal = parse(R"({"email":"e","uuid":"u","avatarUrl":"","transferLimit":1.0e10,
        "uploadedBytes":0,"downloadedBytes":0,"balanceInCents":5,"commissionBalanceInCents":0,"planId":3.9})");
    const DomainUser user = DomainUser::fromJson(minimal);
    EXPECT_EQ(user.planId, 3);
    EXPECT_EQ(user.transferLimit, 10'000'000'000LL);
    // From here on the keys are missing from the document: banned falls back to false, both
    // reminders to true and metadata to an empty object.
    EXPECT_FALSE(user.banned);
    EXPECT_TRUE(user.remindExpire);
    EXPECT_TRUE(user.remindTraffic);
    EXPECT_EQ(user.metadata, Json::object());

    Json withoutPlan = minimal;
    // planId may be missing, unlike avatarUrl below.
    withoutPlan.erase("planId");
    EXPECT_EQ(DomainUser::fromJson(withoutPlan).planId, std::nullopt);
    // Each patch spoils a single key of an otherwise valid document. A null or a value of another
    // type is refused, not converted, so the text "1" does not pass for a number.
    for (const char* broken :
         { R"({"avatarUrl":null})", R"({"email":null})", R"({"transferLimit":"1"})", R"({"metadata":[1]})" }) {
        Json doc = minimal;
        doc.update(parse(broken));
        EXPECT_THROW(DomainUser::fromJson(doc), std::invalid_argument) << broken;
    }
    Json noAvatar = minimal;
    // An empty avatarUrl is accepted above, but the key itself has to be present.
    noAvatar.erase("avatarUrl");
    EXPECT_THROW(DomainUser::fromJson(noAvatar), std::invalid_argument);
}

TEST_F(DomainRecordsTest, DateRule)
{
    // Takes milliseconds, while DateTime counts microseconds.
    const auto local = [](qint64 ms) { return DateTime::fromMicrosecondsSinceEpoch(ms * 1000, false); };
    struct Case {
        const char* json;
        std::optional<DateTime> expected;
    };
    // Numbers up to 1000000000000 are seconds and larger ones milliseconds, so adding 1 to that
    // limit moves the result from the far future to 2001. Fractions of a second are cut. A moment
    // more than 8640000000000000 ms from the epoch gives no date: -8640000000001 is read as
    // seconds and passes that bound once multiplied by 1000. Text with an offset is converted, so
    // 03:04:05+08:00 is 19:04:05Z on the day before; text without a zone is local.
    const QList<Case> cases {
        { "null", std::nullopt },
        { "\"\"", std::nullopt },
        { "\"not a date\"", std::nullopt },
        { "true", std::nullopt },
        { "[1]", std::nullopt },
        { "{}", std::nullopt },
        { "1700000000", local(1'700'000'000'000LL) },
        { "1700000000.9", local(1'700'000'000'000LL) },
        { "1000000000000", local(1'000'000'000'000'000LL) },
        { "1000000000001", local(1'000'000'000'001LL) },
        { "8640000000000001", std::nullopt },
        { "-8640000000001", std::nullopt },
        { "1e300", std::nullopt },
        { "18446744073709551615", std::nullopt },
        { "\"2024-01-02T03:04:05.678Z\"", DateTime::parse(QStringLiteral("2024-01-02T03:04:05.678Z")) },
        { "\"2024-01-02T03:04:05+08:00\"", DateTime::parse(QStringLiteral("2024-01-01T19:04:05Z")) },
        { "\"2024-01-02\"", DateTime::parse(QStringLiteral("2024-01-02T00:00:00")) },
        { "\"20240102\"", DateTime::parse(QStringLiteral("2024-01-02T00:00:00")) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeDateFromJson(parse(c.json)), c.expected) << c.json;
    // 1000000000001 ms is 1000000000 s and 1 ms, hence the .001 at the end.
    EXPECT_EQ(local(1'000'000'000'001LL).toQDateTime().toUTC().toString(Qt::ISODateWithMs),
              QStringLiteral("2001-09-09T01:46:40.001Z"));

    // One date has microseconds and is UTC, the other has whole milliseconds and is local; both
    // must survive being written and read.
    for (const DateTime& d : { DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'456LL, true),
                               DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'120'000LL, false) }) {
        const Json text = safeDateToJson(d);
        EXPECT_EQ(safeDateFromJson(text), d) << text.dump();
    }
    // With no microseconds left over, the text has exactly three decimals, and the trailing zero
    // of .120 is kept.
    EXPECT_EQ(safeDateToJson(DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'120'000LL, true)),
              "2023-11-14T22:13:20.120Z");
    EXPECT_TRUE(safeDateToJson(std::nullopt).is_null());
}

TEST_F(DomainRecordsTest, DerivedSubscriptionValues)
{
    DomainSubscription s = sampleSubscription();
    // 100 - (40 + 50) = 10.
    EXPECT_EQ(DomainSubscriptionX::remainingBytes(s), 10);
    EXPECT_FALSE(DomainSubscriptionX::isTrafficExhausted(s));
    // Now 40 + 70 = 110 is used out of 100, and the remainder stops at 0 instead of going to -10.
    s.downloadedBytes = 70;
    EXPECT_EQ(DomainSubscriptionX::remainingBytes(s), 0);
    EXPECT_TRUE(DomainSubscriptionX::isTrafficExhausted(s));
    // A limit of 0 counts as used up even when no traffic has flowed; it does not mean unlimited.
    s.transferLimit = 0;
    s.uploadedBytes = s.downloadedBytes = 0;
    EXPECT_TRUE(DomainSubscriptionX::isTrafficExhausted(s));
    // The sum of these two does not fit into 64 bits; a wrapped, negative sum would show up as
    // traffic left over.
    s.uploadedBytes = s.downloadedBytes = std::numeric_limits<qint64>::max();
    EXPECT_EQ(DomainSubscriptionX::remainingBytes(s), 0);

    // Without an end date a subscription does not expire.
    s.expiredAt.reset();
    EXPECT_FALSE(DomainSubscriptionX::isExpired(s));
    // Ends in an hour by the device clock, but the panel says two hours have passed.
    s.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(3600));
    // Has to be checked before the header is recorded, since the offset then stays until TearDown.
    EXPECT_FALSE(DomainSubscriptionX::isExpired(s));
    // The header puts the panel 7200 s ahead of the device, so an end 3600 s from now is already
    // an hour past.
    boardsdk::ServerClock::recordDateHeader(
        QDateTime::currentDateTimeUtc().addSecs(7200).toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")));
    EXPECT_TRUE(DomainSubscriptionX::isExpired(s));
}

TEST_F(DomainRecordsTest, EqualityHashAndText)
{
    DomainUser a = sampleUser();
    DomainUser b = sampleUser();
    // The same members in another order. Equality ignores key order, so the hash has to ignore it
    // too, or equal users would be missed in a QHash or QSet.
    b.metadata = parse(R"({"b":{"c":[1,2]},"a":1})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
    EXPECT_NE(a, a.copyWith([](DomainUser& u) { u.remindExpire = false; }));
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("DomainUser(email: ann@example.com, uuid: u-1")));
}
