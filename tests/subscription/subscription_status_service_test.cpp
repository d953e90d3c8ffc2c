/*
 * Checks how a subscription's state is worked out from the plan record, the server's header and
 * the account. Tables of inputs cover first the expiry that results from record and header
 * together, then the full status with its title and detail text. The later tests move the panel's
 * clock away from the local one and feed in expiries that no calendar date can hold. The server
 * clock is shared by the whole program, so the fixture resets it after each test.
 */
#include "boardsdk/server_clock.h"
#include "common/date_time.h"
#include "l10n/app_localizations.h"
#include "subscription/subscription_status_service.h"
#include "support/qt_printers.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

using namespace kestivo;
using namespace kestivo::subscription;
using boardsdk::ServerClock;

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

QString enWith(const char* key, const QString& arg)
{
    return AppLocalizations::englishText(QString::fromLatin1(key), { arg });
}

// Reads the panel's clock, the one expiry is judged on, so offsets added to it mean the same to
// the test and to the service.
qint64 nowSec()
{
    return ServerClock::now().toSecsSinceEpoch();
}

// An empty expiry makes a plan without an end, and plan id 0 a record without a plan. Seconds
// become microseconds for the date, so 5 is stored as 5,000,000.
account::DomainSubscription plan(qint64 planId, std::optional<qint64> expiredAtSec, qint64 limit = 0, qint64 used = 0)
{
    account::DomainSubscription p;
    p.planId = planId;
    p.transferLimit = limit;
    p.downloadedBytes = used;
    if (expiredAtSec)
        p.expiredAt = DateTime::fromMicrosecondsSinceEpoch(*expiredAtSec * 1'000'000);
    return p;
}

// An expire of 0 means no end and a total of 0 means unlimited traffic; with both at 0 the header
// counts as empty.
SubscriptionInfo header(qint64 total, qint64 expire, qint64 used = 0)
{
    SubscriptionInfo h;
    h.total = total;
    h.expire = expire;
    h.download = used;
    return h;
}

// The user record stays unset unless the account is banned, so the other rows also cover an
// account whose details have not arrived.
account::UserAuthState signedIn(bool banned = false)
{
    account::UserAuthState s;
    s.isAuthenticated = true;
    if (banned) {
        s.userInfo = account::DomainUser {};
        s.userInfo->banned = true;
    }
    return s;
}

// The title is a text key looked up at the comparison, while the detail is the finished English
// text; an empty detail means that none is shown.
struct Expected {
    SubscriptionStatusType type;
    const char* title;
    std::optional<QString> detail;
};

class SubscriptionStatusServiceTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a shifted clock does not reach the
    // next one.
    void TearDown() override { ServerClock::resetForTesting(); }
};

} // namespace

TEST_F(SubscriptionStatusServiceTest, EffectiveExpiryCombinesHeaderAndPlanRecord)
{
    // A fixed moment will do, as the combined expiry depends on the two inputs and not on the
    // current time.
    const qint64 t = 1'900'000'000;
    // An expected 0 covers both no subscription and no end date. A side without an end wins over
    // any date, so plan(3, t) with header(100, 0) gives 0; with two dates the later counts, so t +
    // 10 days beats t. An empty header or a plan id of 0 takes that side out altogether.
    const struct {
        const char* name;
        std::optional<account::DomainSubscription> plan;
        std::optional<SubscriptionInfo> header;
        qint64 expected;
    } cases[] = {
        { "neither", std::nullopt, std::nullopt, 0 },
        { "empty header, plan without a plan id", plan(0, t), header(0, 0), 0 },
        { "header only", std::nullopt, header(1, t), t },
        { "plan only", plan(3, t), std::nullopt, t },
        { "both: the later one", plan(3, t + 10 * kDay), header(1, t), t + 10 * kDay },
        { "both: the later one, header later", plan(3, t), header(1, t + 5), t + 5 },
        { "header without end wins over a plan date", plan(3, t), header(100, 0), 0 },
        { "plan without end wins over a header date", plan(3, std::nullopt), header(1, t), 0 },
        { "plan without a plan id does not count", plan(0, t + kDay), header(1, t), t },
        { "empty header does not count", plan(3, t), header(0, 0), t },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveExpireSeconds(c.plan, c.header), c.expected) << c.name;
        const auto expiry = effectiveExpiry(c.plan, c.header);
        // The date form must be empty exactly where the seconds form gives 0.
        EXPECT_EQ(expiry.has_value(), c.expected != 0) << c.name;
        if (expiry) {
            EXPECT_EQ(expiry->toSecsSinceEpoch(), c.expected) << c.name;
        }
    }
    // Milliseconds of the plan's date are dropped, not rounded.
    auto fractional = plan(3, std::nullopt);
    // One microsecond short of the next second; rounding would give t + 1.
    fractional.expiredAt = DateTime::fromMicrosecondsSinceEpoch(t * 1'000'000 + 999'999);
    EXPECT_EQ(effectiveExpireSeconds(fractional, std::nullopt), t);
}

TEST_F(SubscriptionStatusServiceTest, EvaluatesTheStepsInOrder)
{
    const qint64 now = nowSec();
    // Built from the same second as the "one second past" row, in local time, so the date is right
    // even just after midnight.
    const auto pastDate = QDateTime::fromSecsSinceEpoch(now - 1).toString(QStringLiteral("yyyy-MM-dd"));
    // The rows follow the order of the checks: sign-in, ban, missing or empty header, expiry, near
    // expiry, traffic. Days left are whole days rounded down, so 73 hours give 3. Exactly 30 days
    // give 29, because a little time passes between reading now and the check; rows that add an
    // hour avoid that loss. With 100 of 100 bytes used, two days left still reads as expiring
    // soon, while four days left reads as exhausted and 99 bytes as valid.
    const struct {
        const char* name;
        std::optional<account::DomainSubscription> plan;
        std::optional<SubscriptionInfo> header;
        account::UserAuthState auth;
        Expected expected;
    } cases[] = {
        { "not signed in",
          plan(1, now + 30 * kDay),
          header(100, 0),
          account::UserAuthState {},
          { SubscriptionStatusType::notLoggedIn, "subscriptionNotLoggedIn", en("subscriptionNotLoggedInDetail") } },
        { "banned before anything else",
          plan(1, now - kDay),
          std::nullopt,
          signedIn(true),
          { SubscriptionStatusType::banned, "xboardAccountBanned", en("xboardAccountBannedDetail") } },
        { "a plan but no header passed",
          plan(1, now + 30 * kDay),
          std::nullopt,
          signedIn(),
          { SubscriptionStatusType::noSubscription, "subscriptionNoSubscription",
            en("subscriptionNoSubscriptionDetail") } },
        { "empty header despite a plan date",
          plan(1, now + 30 * kDay),
          header(0, 0),
          signedIn(),
          { SubscriptionStatusType::noSubscription, "subscriptionNoSubscription",
            en("subscriptionNoSubscriptionDetail") } },
        { "one second past",
          std::nullopt,
          header(100, now - 1),
          signedIn(),
          { SubscriptionStatusType::expired, "subscriptionExpired", enWith("subscriptionExpiredDetail", pastDate) } },
        { "23 hours ahead",
          std::nullopt,
          header(100, now + 23 * kHour),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionExpiresToday", en("subscriptionExpiresTodayDetail") } },
        { "73 hours ahead",
          std::nullopt,
          header(100, now + 73 * kHour),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionExpiringInDays",
            enWith("subscriptionExpiringInDaysDetail", QStringLiteral("3")) } },
        { "two days ahead with traffic used up",
          std::nullopt,
          header(100, now + 2 * kDay + kHour, 100),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionExpiringInDays",
            enWith("subscriptionExpiringInDaysDetail", QStringLiteral("2")) } },
        { "four days ahead with traffic used up",
          std::nullopt,
          header(100, now + 4 * kDay + kHour, 100),
          signedIn(),
          { SubscriptionStatusType::exhausted, "subscriptionTrafficExhausted",
            en("subscriptionTrafficExhaustedDetail") } },
        { "four days ahead",
          std::nullopt,
          header(100, now + 4 * kDay + kHour, 99),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionValid",
            enWith("subscriptionValidDetail", QStringLiteral("4")) } },
        { "header without end, plan date past: traffic decides",
          plan(1, now - kDay, 10 * kGiB, 10 * kGiB),
          header(10 * kGiB, 0),
          signedIn(),
          { SubscriptionStatusType::exhausted, "subscriptionTrafficExhausted",
            en("subscriptionTrafficExhaustedDetail") } },
        { "no end, traffic left",
          plan(1, now - kDay, 10 * kGiB, kGiB),
          header(10 * kGiB, 0),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionValid", std::nullopt } },
        { "unlimited traffic is never used up",
          std::nullopt,
          header(0, now + 30 * kDay, 5 * kGiB),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionValid",
            enWith("subscriptionValidDetail", QStringLiteral("29")) } },
        { "header in 10 days, plan in 20: the later",
          plan(1, now + 20 * kDay + kHour),
          header(100, now + 10 * kDay),
          signedIn(),
          { SubscriptionStatusType::valid, "subscriptionValid",
            enWith("subscriptionValidDetail", QStringLiteral("20")) } },
    };
    for (const auto& c : cases) {
        const SubscriptionStatusResult r = subscriptionStatusService.checkSubscriptionStatus(c.plan, c.header, c.auth);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enumText(r.type()), enumText(c.expected.type));
        EXPECT_EQ(r.title(), en(c.expected.title));
        EXPECT_EQ(r.getDetailMessage(), c.expected.detail);
        // An expired result carries its date, and so does a valid one with a detail text. A valid
        // result without an end has neither, and an exhausted one has no date even if its header
        // does, as in the row four days ahead.
        const bool carriesExpiry = r.type() == SubscriptionStatusType::expired
            || (r.type() == SubscriptionStatusType::valid && c.expected.detail);
        EXPECT_EQ(r.expireTime().has_value(), carriesExpiry);
        if (r.expireTime()) {
            EXPECT_EQ(r.expireTime()->toSecsSinceEpoch(), effectiveExpireSeconds(c.plan, c.header));
        }
    }
}

TEST_F(SubscriptionStatusServiceTest, JudgesExpiryOnThePanelClock)
{
    // The panel says it is two days later than this machine believes.
    const QDateTime panelNow = QDateTime::currentDateTimeUtc().addDays(2);
    // The panel's time arrives as the Date header of an HTTP answer, so it is written in that
    // form, in UTC with GMT at the end.
    ServerClock::recordDateHeader(panelNow.toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
                                  + QStringLiteral(" GMT"));
    // Without a skew the checks below would compare against the local clock and prove nothing, so
    // the test stops here.
    ASSERT_GT(ServerClock::skewMs(), 0);

    // One day ahead locally, but the panel is two days ahead, so on its clock this moment passed a
    // day ago.
    const qint64 tomorrowLocally = QDateTime::currentSecsSinceEpoch() + kDay;
    const auto expiry = effectiveExpiry(std::nullopt, header(100, tomorrowLocally));
    EXPECT_TRUE(isSubscriptionExpired(expiry));
    // Without an expiry there is nothing to pass, whatever the clock says.
    EXPECT_FALSE(isSubscriptionExpired(std::nullopt));
    const auto r
        = subscriptionStatusService.checkSubscriptionStatus(std::nullopt, header(100, tomorrowLocally), signedIn());
    EXPECT_EQ(r.type(), SubscriptionStatusType::expired);

    ServerClock::resetForTesting();
    // The same expiry is judged again after the skew is gone; it now lies a day ahead, so the
    // clock alone made the difference.
    EXPECT_FALSE(isSubscriptionExpired(expiry));
}

TEST_F(SubscriptionStatusServiceTest, ASubscriptionHeaderWithAnExpiryOutsideTheCalendarHasNoEndDate)
{
    // A subscription server's header is outside input: an expiry no calendar
    // holds (past the year 9999 or before 1970) is no end date, never an
    // overflow into the past that refuses a paid-up account.
    const qint64 t = nowSec() + 30 * kDay;
    // 253,402,300,800 is the first second of the year 10000 and -1 the last one before 1970. The
    // two extremes would overflow 64 bits if they were multiplied into milliseconds before the
    // range is checked.
    for (const qint64 expire : { std::numeric_limits<qint64>::max(), qint64(253'402'300'800), qint64(-1),
                                 std::numeric_limits<qint64>::min() }) {
        SCOPED_TRACE(expire);
        EXPECT_EQ(effectiveExpireSeconds(std::nullopt, header(100, expire)), 0);
        // The plan does have a usable date 30 days ahead, but a header without an end outranks it,
        // so the result is no expiry and not the plan's date.
        EXPECT_EQ(effectiveExpiry(plan(3, t), header(100, expire)), std::nullopt);
        const auto r
            = subscriptionStatusService.checkSubscriptionStatus(std::nullopt, header(100 * kGiB, expire), signedIn());
        EXPECT_EQ(r.type(), SubscriptionStatusType::valid);
    }
    // The last second of the year 9999 is still a date.
    EXPECT_EQ(effectiveExpireSeconds(std::nullopt, header(100, 253'402'300'799)), 253'402'300'799);
}
