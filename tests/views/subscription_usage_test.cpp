/*
 * Checks how a subscription's figures become the data of a usage card, and where its renew action
 * leads. The first tests are pure: they fill the inputs, pass in the time and read the returned
 * map, or merge a profile header with a plan record. The later ones build a model on service
 * callbacks that record loads, fetches and pushes in the fixture, so a renew can be followed from
 * the listed plans to the page it opens. The last runs the same model under a skin that draws its
 * own summary.
 */
#include "account/providers/session_holders.h"
#include "common/async/completer.h"
#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/subscription_usage_model.h"
#include "views/views_state_fixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// Binary gigabytes, so the expected "75 GB" is 75 times 2^30 bytes.
constexpr qint64 GB = 1LL << 30;

// Only the download counter is filled; a test that needs uploads or an expiry sets them on the
// result. A limit of 0 is the unlimited plan in the table below.
account::DomainSubscription plan(qint64 planId, qint64 limit, qint64 used)
{
    account::DomainSubscription p;
    p.email = QStringLiteral("a@b.c");
    p.uuid = QStringLiteral("u");
    p.planId = planId;
    p.planName = QStringLiteral("Pro");
    p.transferLimit = limit;
    p.downloadedBytes = used;
    return p;
}

// The expiry is kept in whole seconds, and an invalid date becomes 0, meaning no expiry.
SubscriptionInfo header(qint64 used, qint64 total, const QDateTime& expiry = {})
{
    SubscriptionInfo info;
    info.download = used;
    info.total = total;
    info.expire = expiry.isValid() ? expiry.toSecsSinceEpoch() : 0;
    return info;
}

account::UserAuthState signedIn()
{
    account::UserAuthState state;
    state.isAuthenticated = true;
    state.email = QStringLiteral("a@b.c");
    return state;
}

TEST(UsageCard, NothingKnownGivesTheEmptyOrTheLoadFailedFace)
{
    const QDateTime now = QDateTime::currentDateTime();
    UsageCardInputs in;
    EXPECT_EQ(describeUsageCard(in, now).value("face"), "empty");
    // A signed-in session with the partial-login error and no figures turns "empty" into
    // "loadFailed"; loading is reported beside the face and does not replace it.
    in.session = signedIn();
    in.session.errorMessage = account::kPartialLogin;
    in.session.isLoading = true;
    const auto card = describeUsageCard(in, now);
    EXPECT_EQ(card.value("face"), "loadFailed");
    EXPECT_TRUE(card.value("loading").toBool());
}

TEST(UsageCard, FiguresBarAndWarningsFollowTheUsageAndTheDaysLeft)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* name;
        std::optional<account::DomainSubscription> subscription;
        std::optional<SubscriptionInfo> profile;
        QString remaining;
        QString total;
        bool unlimited;
        bool critical;
        double share;
        QString warning;
    };
    const QString low = QStringLiteral("Traffic is almost used up, please renew soon");
    // Usage turns critical at 90 %: 90 of 100 GB leaves a share of 0.1 and warns, 89.9 leaves
    // 0.101 and does not. Days left are rounded down, so 3 days 23 hours warns as 3 days while 4
    // days is silent. The extra 60 seconds make up for the milliseconds the header drops, which
    // could otherwise turn 4 days into 3. When both apply, the traffic warning wins. A zero total
    // counts as unlimited only with a plan whose limit is 0.
    const QList<Case> cases {
        // Signed out: the profile's own header, no verdict.
        { "profile only", std::nullopt, header(25 * GB, 100 * GB), "75 GB", "100 GB", false, false, 0.75, {} },
        { "unlimited plan", plan(3, 0, 5 * GB), header(5 * GB, 0), "0 B", "0 B", true, false, 1.0, {} },
        { "no plan, no total", std::nullopt, header(0, 0), "0 B", "0 B", false, false, 1.0, {} },
        { "90 % used", std::nullopt, header(90 * GB, 100 * GB), "10 GB", "100 GB", false, true, 0.1, low },
        { "89.9 % used", std::nullopt, header(899 * GB / 10, 100 * GB), "10.1 GB", "100 GB", false, false, 0.101, {} },
        { "3 days 23 hours", std::nullopt, header(0, 100 * GB, now.addSecs(3 * 86400 + 23 * 3600)), "100 GB", "100 GB",
          false, false, 1.0, QStringLiteral("Plan will expire in 3 days, please renew in time") },
        { "4 days",
          std::nullopt,
          header(0, 100 * GB, now.addSecs(4 * 86400 + 60)),
          "100 GB",
          "100 GB",
          false,
          false,
          1.0,
          {} },
        { "10 hours", std::nullopt, header(0, 100 * GB, now.addSecs(10 * 3600)), "100 GB", "100 GB", false, false, 1.0,
          QStringLiteral("Plan will expire today, please renew immediately to avoid service interruption") },
        { "low and 2 days", std::nullopt, header(95 * GB, 100 * GB, now.addSecs(2 * 86400 + 60)), "5 GB", "100 GB",
          false, true, 0.05, low },
    };
    for (const auto& c : cases) {
        UsageCardInputs in;
        in.subscription = c.subscription;
        in.profileInfo = c.profile;
        // The same `now` built the expiries in the table, so a slow run cannot shift the days
        // left.
        const auto card = describeUsageCard(in, now);
        EXPECT_EQ(card.value("face"), "usage") << c.name;
        EXPECT_EQ(card.value("remainingText").toString(), c.remaining) << c.name;
        EXPECT_EQ(card.value("totalText").toString(), c.total) << c.name;
        EXPECT_EQ(card.value("unlimited").toBool(), c.unlimited) << c.name;
        EXPECT_EQ(card.value("critical").toBool(), c.critical) << c.name;
        // The 89.9 GB figure is an integer division that loses a fraction of a byte, hence a
        // tolerance.
        EXPECT_NEAR(card.value("remainingShare").toDouble(), c.share, 1e-6) << c.name;
        EXPECT_EQ(card.value("warning").toString(), c.warning) << c.name;
    }
}

TEST(UsageCard, AnExpiryPastOnlyInTheProfileShowsExpiredWithoutAWarning)
{
    UsageCardInputs in;
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    in.profileInfo = header(1 * GB, 100 * GB, past);
    const auto card = describeUsageCard(in, QDateTime::currentDateTime());
    EXPECT_EQ(card.value("face"), "usage");
    EXPECT_TRUE(card.value("expired").toBool());
    EXPECT_EQ(card.value("expiryText").toString(), QStringLiteral("Expired · ") + past.toString("yyyy-MM-dd"));
    EXPECT_EQ(card.value("warning").toString(), QString());
}

TEST(UsageCard, BlockingVerdictsGiveTheStatusFaceWithItsPurchase)
{
    const QDateTime now = QDateTime::currentDateTime();
    UsageCardInputs in;
    in.session = signedIn();
    // Used equals limit, so nothing remains and the signed-in user gets the exhausted verdict.
    in.subscription = plan(3, 100 * GB, 100 * GB);
    in.profileInfo = usageProfileInfo(std::nullopt, in.subscription);
    auto card = describeUsageCard(in, now);
    EXPECT_EQ(card.value("face"), "status");
    EXPECT_EQ(card.value("statusType"), "exhausted");
    EXPECT_EQ(card.value("buttonLabel"), "Purchase traffic");
    EXPECT_TRUE(card.value("resetTraffic").toBool());

    // The user record is optional and must exist before its flag is set. The traffic stays used
    // up, so this also shows that a ban outranks exhaustion and offers no button.
    in.session.userInfo = account::DomainUser {};
    in.session.userInfo->banned = true;
    card = describeUsageCard(in, now);
    EXPECT_EQ(card.value("statusType"), "banned");
    EXPECT_EQ(card.value("buttonLabel").toString(), QString());

    // Signed out, the same figures are only figures.
    in.session = {};
    EXPECT_EQ(describeUsageCard(in, now).value("face"), "usage");
}

TEST(UsageCard, AProfileHeaderThatSaysNothingGivesWayToThePlanRecordWithAPlan)
{
    auto record = plan(3, 100 * GB, 12 * GB);
    record.uploadedBytes = 1 * GB;
    // One microsecond short of the next second: the merged expiry must be cut to 1'900'000'000,
    // not rounded up.
    record.expiredAt = DateTime::fromMicrosecondsSinceEpoch(1'900'000'000'999'999LL, true);
    const auto made = usageProfileInfo(header(0, 0), record);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->total, 100 * GB);
    EXPECT_EQ(made->upload, 1 * GB);
    EXPECT_EQ(made->download, 12 * GB);
    EXPECT_EQ(made->expire, 1'900'000'000);
    // With plan id 0 the record does not count as a plan, so the all-zero header comes back
    // unchanged.
    EXPECT_EQ(usageProfileInfo(header(0, 0), plan(0, 100 * GB, 0)), header(0, 0));
    EXPECT_EQ(usageProfileInfo(std::nullopt, std::nullopt), std::nullopt);
    // A header with figures of its own wins over the record.
    EXPECT_EQ(usageProfileInfo(header(1, 5), record), header(1, 5));
}

class RenewAction : public ViewsStateFixture {
protected:
    // The callbacks capture the fixture and read its fields at call time, so a test may change
    // `listed`, `afterLoad` or `remote` after the model is built.
    UsageCardServices services()
    {
        return UsageCardServices {
            .session = session,
            .refreshSubscriptionInfo = []() -> QCoro::Task<> { co_return; },
            .plans = [this] { return listed; },
            .loadPlans = [this]() -> QCoro::Task<> {
                ++loads;
                // The local copy keeps the completer alive while the load is suspended, even if
                // the test resets `loadGate`.
                auto gate = loadGate;
                if (gate)
                    co_await gate->future();
                listed = afterLoad;
            },
            .fetchPlan = [this](qint64 id) -> QCoro::Task<std::optional<account::DomainPlan>> {
                fetched.append(id);
                co_return remote;
            },
            .push =
                [this](const QString& location, const QVariant& extra) {
                    // A push is stored as location, space, compact JSON. Object keys come out
                    // sorted, so "period" precedes "planId"; a push without arguments leaves just
                    // the trailing space, as in "/plans ".
                    pushes.append(
                        location + QLatin1Char(' ')
                        + QString::fromUtf8(QJsonDocument::fromVariant(extra).toJson(QJsonDocument::Compact)));
                },
        };
    }
    static account::DomainPlan offer(qint64 id, std::optional<qint64> resetPrice = std::nullopt)
    {
        account::DomainPlan p;
        p.id = id;
        p.resetPrice = resetPrice;
        return p;
    }
    void ownPlan(qint64 id) { holders->get(account::subscriptionInfoProvider).setState(plan(id, 100 * GB, 0)); }

    std::shared_ptr<reactive::Source<account::UserAuthState>> session
        = reactive::Source<account::UserAuthState>::make(signedIn());
    QList<account::DomainPlan> listed;
    QList<account::DomainPlan> afterLoad;
    std::optional<account::DomainPlan> remote;
    std::shared_ptr<Completer<bool>> loadGate;
    int loads = 0;
    QList<qint64> fetched;
    QStringList pushes;
};

TEST_F(RenewAction, FindsTheUsersPlanListedLoadedOrAtThePanelElseOpensThePlans)
{
    SubscriptionUsageModel model(*holders, services());
    ownPlan(3);
    // Plan 3 is listed with a reset price, so asking for a traffic reset adds the period; once the
    // price is gone, the same request opens the plain purchase.
    listed = { offer(2), offer(3, 500) };
    await(model.handleRenewAction(true));
    listed = { offer(3) };
    await(model.handleRenewAction(true));
    EXPECT_EQ(pushes,
              (QStringList { "/plans/purchase {\"period\":\"reset_price\",\"planId\":3}",
                             "/plans/purchase {\"planId\":3}" }));

    pushes.clear();
    listed.clear();
    afterLoad = { offer(3) };
    await(model.handleRenewAction(false));
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(fetched.isEmpty());
    // Plan 7 is neither listed nor in what a load brings, so the panel is asked. It first returns
    // nothing, which opens the plan list, and then the plan itself.
    ownPlan(7);
    await(model.handleRenewAction(false));
    EXPECT_EQ(fetched, QList<qint64> { 7 });
    remote = offer(7);
    await(model.handleRenewAction(false));
    EXPECT_EQ(pushes, (QStringList { "/plans/purchase {\"planId\":3}", "/plans ", "/plans/purchase {\"planId\":7}" }));

    // Plan 0 is never asked of the panel.
    pushes.clear();
    fetched.clear();
    ownPlan(0);
    await(model.handleRenewAction(false));
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(pushes, QStringList { "/plans " });
}

TEST_F(RenewAction, OneRunsAtATimeAndACardGoneMeanwhileNavigatesNowhere)
{
    ownPlan(3);
    afterLoad = { offer(3) };
    // The gate must be set before the first renew, as the load reads it on starting and then stays
    // suspended.
    loadGate = Completer<bool>::create();
    auto model = std::make_unique<SubscriptionUsageModel>(*holders, services());
    model->renew(false);
    model->renew(false);
    // The running flag is shared between models: three renews on two of them start a single load.
    SubscriptionUsageModel other(*holders, services());
    other.renew(false);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(SubscriptionUsageModel::renewRunning());
    // The model dies while its load is pending. The run must still end and clear the shared flag,
    // but push nothing.
    model.reset();
    loadGate->complete(true);
    spin(20ms);
    EXPECT_FALSE(SubscriptionUsageModel::renewRunning());
    EXPECT_TRUE(pushes.isEmpty());

    // Without a gate the next load finishes at once, and clearing `listed` makes the renew load
    // again. That it works shows the flag was released.
    loadGate.reset();
    listed.clear();
    other.renew(false);
    spin(20ms);
    EXPECT_EQ(pushes, QStringList { "/plans/purchase {\"planId\":3}" });
}

/// A skin with its own plan card reads the usage face from the summary and
/// keeps the card's warning under it.
class SkinUsageSummary : public RenewAction {
protected:
    void SetUp() override
    {
        // The override follows the base set-up, and the theme is refreshed after it to pick up the
        // new skin.
        RenewAction::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
        Theme::instance()->refresh();
    }
    void TearDown() override
    {
        // The base takes the page down while the skin is still in force; only then is the override
        // lifted.
        RenewAction::TearDown();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->refresh();
    }
    // Outlives the page, which the fixture's tear-down takes away.
    std::unique_ptr<SubscriptionUsageModel> model;
};

TEST_F(SkinUsageSummary, TheUsageFaceFeedsTheSkinsPlanCard)
{
    auto s = services();
    // Looked up from the skin in force, so it relies on the override made in set-up.
    s.summaryView = ZuviUi::byId().component(SkinSlot::usageSummary);
    ASSERT_FALSE(s.summaryView.isEmpty());
    auto record = plan(3, 100 * GB, 95 * GB);
    const QDateTime expiry = QDateTime::currentDateTime().addDays(2);
    record.expiredAt = DateTime::fromQDateTime(expiry);
    // The record is in place before the model is built, because the summary is read straight after
    // construction.
    holders->get(account::subscriptionInfoProvider).setState(record);
    model = std::make_unique<SubscriptionUsageModel>(*holders, std::move(s));
    UsageSummary* summary = model->summary();
    EXPECT_EQ(summary->property("planName").toString(), QStringLiteral("Pro"));
    EXPECT_TRUE(summary->property("nearLimit").toBool());
    EXPECT_FALSE(summary->property("unlimited").toBool());
    // 95 of 100 GB used. Progress is the used share, the reverse of the card's remaining share.
    EXPECT_NEAR(summary->property("progress").toDouble(), 0.95, 1e-9);
    EXPECT_EQ(summary->property("expiry").toString(), expiry.toString(QStringLiteral("yyyy-MM-dd")));

    expose(QStringLiteral("usage"), model.get());
    ASSERT_NE(load("Item { SubscriptionUsageCard { width: 380; model: usage } }", QSize(400, 320)), nullptr);
    settle(150);
    auto* card = find("usage-card");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    // The card itself stays visible while its own figures give way to the skin's summary.
    EXPECT_FALSE(find("usage-figures")->isVisible());
    grab(QStringLiteral("usage-summary-aurora"));

    // The skin's renew is the card's.
    Q_EMIT summary->renew();
    // Renewing is asynchronous, hence the wait. No plan is listed, loaded or fetched here, so any
    // push will do.
    ASSERT_TRUE(waitUntil([&] { return !pushes.isEmpty(); }));
}

} // namespace
} // namespace kestivo::test
