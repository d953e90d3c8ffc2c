// The account page's view models over doubles of the session, the panel and
// the router: which rows show, the card, renewal, the logout's report, the
// check-in tile's states, the gift-card and password sheets and the reminder
// switches.

#include "account/providers/session_holders.h"
#include "boardsdk/board_exceptions.h"
#include "common/async/completer.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/usercentre/change_password_sheet_model.h"
#include "views/usercentre/checkin_tile_model.h"
#include "views/usercentre/email_reminder_model.h"
#include "views/usercentre/gift_card_sheet_model.h"
#include "views/usercentre/mine_page_model.h"
#include "views/views_state_fixture.h"

#include <QFontMetricsF>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Feeds the account page's models from in-memory doubles and checks what comes out through
// recorded strings and counters. The fixture's lambdas read its fields when they are called, so a
// test changes a field and the model already built sees the new value. Fixtures for the tile and
// the sheets derive from the page's one and add their own dependencies. Where a test must look at
// a coroutine midway, the double waits on a Completer that the test completes. The later tests
// load the QML over the same models, and there the view should go before the models it is bound
// to.
constexpr qint64 GB = 1024LL * 1024 * 1024;

// The default plan id of 3 is what the renewal test looks for among the offered plans, and 12 of
// 100 GB becomes the card's usage text. Neither a reset date nor an expiry is set; tests that need
// them add them to the copy they get.
account::DomainSubscription subscriptionRecord(qint64 planId = 3)
{
    account::DomainSubscription s;
    s.email = QStringLiteral("demo.user@kestivo.test");
    s.uuid = QStringLiteral("u");
    s.planId = planId;
    s.planName = QStringLiteral("Standard");
    s.transferLimit = 100 * GB;
    s.downloadedBytes = 12 * GB;
    s.hasUsageData = true;
    return s;
}

// Both lists grow in the same call, so equal positions describe the same toast and the two last()
// values belong together.
struct Toasts {
    QStringList texts;
    QList<ToastKind> kinds;
    // The sink keeps a pointer to this object, so the object must outlive the models and
    // coroutines that report to it. Clearing it by assigning an empty value is fine, since the
    // address stays the same.
    std::function<void(QString, ToastKind)> sink()
    {
        return [this](QString text, ToastKind kind) {
            texts.append(text);
            kinds.append(kind);
        };
    }
};

// The doubles capture this fixture, so models are built inside the test bodies and end before the
// fields they read. A coroutine may outlive its model, but has to finish before the test does.
class MinePage : public ViewsStateFixture {
protected:
    // The expected texts are English literals, so the language is fixed after the base has set
    // itself up.
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }

    // Pages, plans, panel kind and feature switches are looked up at each call rather than copied
    // here. The session is handed over as a shared source, so a test changes its value with set()
    // and does not replace the pointer.
    MineServices services()
    {
        return MineServices {
            .session = session,
            .refreshSilently = [this]() -> QCoro::Task<> {
                ++refreshes;
                co_return;
            },
            .hasPage = [this](const QString& location) { return pages.contains(location); },
            .push =
                [this](QString location, QVariant extra) {
                    // Flattens a navigation into one comparable string, such as "/plans/purchase
                    // 3". A push without a planId gives 0, so "/plans 0" means that no plan was
                    // named.
                    pushes.append(location + u' '
                                  + QString::number(extra.toMap().value(QStringLiteral("planId")).toInt()));
                },
            .plans = [this] { return plans; },
            .loadPlans = []() -> QCoro::Task<> { co_return; },
            .panelType = [this] { return kind; },
            .features = [this] { return features; },
            .websiteUrl = [] { return QString(); },
            .telegramGroupUrl = [] { return QString(); },
            .panelGet = [](QString) -> QCoro::Task<Json> { co_return Json(); },
            .launch = [](QString) -> QCoro::Task<bool> { co_return false; },
            .openSupport = [] {},
            .quickLoginUrl = []() -> QCoro::Task<QString> { co_return QString(); },
            .resetSecurity = []() -> QCoro::Task<bool> { co_return false; },
            .confirmReset = []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; },
            .confirmLogout = [this]() -> QCoro::Task<std::optional<bool>> { co_return logoutAnswer; },
            .logout = [this]() -> QCoro::Task<> {
                // Counted before the gate, so a test can see that the sign-out has begun while it
                // is still suspended.
                ++logouts;
                // The local copy keeps the completer alive across the wait, whatever the fixture's
                // pointer does meanwhile.
                auto gate = logoutGate;
                if (gate)
                    co_await gate->future();
                // Read after the wait through the lambda's own capture, so the callable itself
                // must still exist when the coroutine resumes, even if the model that started it
                // is gone.
                if (logoutFails)
                    throw std::runtime_error("the core did not stop");
            },
            .toast = toasts.sink(),
            .openGiftCard = [] {},
            .openChangePassword = [] {},
            .makeCheckinTile = [](QObject*) -> QObject* { return nullptr; },
            .makeReminders = [](QObject* parent) -> QObject* { return new QObject(parent); },
        };
    }
    // Keeps the order of the rows, so comparing the result checks their sequence as well as their
    // presence. A row without an id would show up as an empty string.
    QStringList ids(const QVariantList& rows)
    {
        QStringList out;
        for (const QVariant& row : rows)
            out.append(row.toMap().value(QStringLiteral("id")).toString());
        return out;
    }

    // Built once per fixture, hence per test: signed in, with the same address in the state and in
    // its subscription record.
    std::shared_ptr<reactive::Source<account::UserAuthState>> session = [] {
        account::UserAuthState state;
        state.isAuthenticated = true;
        state.email = QStringLiteral("demo.user@kestivo.test");
        state.subscriptionInfo = subscriptionRecord();
        return reactive::Source<account::UserAuthState>::make(state);
    }();
    // The locations that exist at the start. A test "lands" a page by appending its exact
    // location.
    QStringList pages { QStringLiteral("/subscription"), QStringLiteral("/mine/tools") };
    // Empty stands for a panel without a configuration. The letter case matters, as the rows test
    // shows with "xboard" and "XBoard".
    std::optional<QString> kind = QStringLiteral("xboard");
    MineFeatures features;
    QList<account::DomainPlan> plans;
    QStringList pushes;
    Toasts toasts;
    int refreshes = 0;
    int logouts = 0;
    // The answer the confirmation gives: true goes on to the sign-out, false stops before it.
    std::optional<bool> logoutAnswer = true;
    bool logoutFails = false;
    // Left null, the logout double runs through without waiting.
    std::shared_ptr<Completer<bool>> logoutGate;
};

// One model serves the whole test: the row lists are asked for again after each change of
// switches, pages or kind, and must follow without a rebuild.
TEST_F(MinePage, RowsShowByTheirSwitchKindAndPage)
{
    MinePageModel model(*holders, services());
    // Only the traffic log has a page: no row leads to a page that has not landed.
    EXPECT_EQ(ids(model.serviceRows()), QStringList({ "traffic", "giftCard", "website", "group" }));
    EXPECT_EQ(ids(model.accountRows()), QStringList({ "password", "resetSubscription", "webLogin" }));
    EXPECT_TRUE(model.showsReminders());

    // With these three off, their rows go while the website row stays, and support comes in by its
    // own switch.
    features.trafficDetails = features.giftCard = features.joinGroup = false;
    features.customerService = true;
    EXPECT_EQ(ids(model.serviceRows()), QStringList({ "website", "support" }));

    // Back to the default switches, so support goes again and the three rows return. What is new
    // in the next list then comes from the added pages.
    features = {};
    pages << "/mine/orders"
          << "/mine/recharge"
          << "/mine/tickets"
          << "/mine/invite"
          << "/docs"
          << "/mine/net-check"
          << "/mine/devices";
    // The recharge page exists by now, yet its row is absent: the kind is still "xboard" here.
    EXPECT_EQ(
        ids(model.serviceRows()),
        QStringList({ "orders", "traffic", "tickets", "invite", "docs", "giftCard", "netCheck", "website", "group" }));
    kind = QStringLiteral("XBoard"); // the top-up compares the kind as stored
    // Recharge takes the second place, where traffic stood a moment ago; the rest of the list is
    // not compared again.
    EXPECT_EQ(ids(model.serviceRows()).mid(0, 2), QStringList({ "orders", "recharge" }));
    EXPECT_EQ(ids(model.accountRows()), QStringList({ "password", "resetSubscription", "webLogin", "devices" }));

    kind = std::nullopt; // no configuration: the rows gated by the kind hide
    // The devices page is still in the list of pages, so it is the missing kind that hides its
    // row. The password row does not depend on the kind and stays.
    EXPECT_EQ(ids(model.accountRows()), QStringList({ "password" }));
    EXPECT_FALSE(ids(model.serviceRows()).contains(QStringLiteral("recharge")));
    EXPECT_FALSE(model.showsReminders());
}

// Publishes a record, reads the card, then changes the record under the same model to see the card
// follow.
TEST_F(MinePage, CardMasksTheMailShowsTheTrafficAndMarksAnExpiry)
{
    auto record = subscriptionRecord();
    // The extra minute keeps twelve whole days ahead when the card is read a moment later; with
    // exactly twelve, a count rounded down would already give 11.
    record.nextResetAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(12).addSecs(60));
    holders->get(account::subscriptionInfoProvider).setState(record);
    MinePageModel model(*holders, services());
    QVariantMap card = model.card();
    // The mask keeps the first three characters and the domain: "demo.user" becomes "dem***".
    EXPECT_EQ(card[QStringLiteral("email")], QStringLiteral("dem***@kestivo.test"));
    EXPECT_EQ(card[QStringLiteral("usedText")], QStringLiteral("12 GB / 100 GB"));
    EXPECT_EQ(card[QStringLiteral("statusLine")], QStringLiteral("Traffic resets in 12 days"));
    EXPECT_FALSE(card[QStringLiteral("hasExpiry")].toBool());
    EXPECT_FALSE(card[QStringLiteral("renewVisible")].toBool());
    // The choice is kept in the model, so the next card built from the same record carries the
    // full address.
    model.toggleEmailMask();
    EXPECT_EQ(model.card()[QStringLiteral("email")], QStringLiteral("demo.user@kestivo.test"));

    record.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(-3));
    holders->get(account::subscriptionInfoProvider).setState(record);
    pages << "/plans";
    card = model.card();
    // The reset date is still twelve days ahead in this record, yet the status line now speaks of
    // the expiry: a past expiry takes precedence over the reset.
    EXPECT_TRUE(card[QStringLiteral("expired")].toBool());
    EXPECT_TRUE(card[QStringLiteral("statusRed")].toBool());
    EXPECT_TRUE(card[QStringLiteral("statusLine")].toString().startsWith(QStringLiteral("Plan expired on ")));
    EXPECT_TRUE(card[QStringLiteral("renewVisible")].toBool());

    // The session and the provider both carry the address, so both are emptied before the dash is
    // expected.
    session->set({});
    holders->get(account::subscriptionInfoProvider).setState(std::nullopt);
    EXPECT_EQ(model.card()[QStringLiteral("email")], QStringLiteral("—"));
}

// A model decides on its own, after construction, whether to ask for fresh data. The short spins
// give such a refresh time to run before it is counted.
TEST_F(MinePage, AKnownAccountIsNotRefreshedAtFirstSight)
{
    holders->get(account::subscriptionInfoProvider).setState(subscriptionRecord());
    {
        // The inner scope ends this model before the record changes, so the refresh counted later
        // can only come from the second model.
        MinePageModel model(*holders, services());
        spin(std::chrono::milliseconds(20));
        EXPECT_EQ(refreshes, 0);
    }
    auto nameless = subscriptionRecord();
    // A record without a plan name does not count as known, which leads to exactly one refresh.
    nameless.planName = QString();
    holders->get(account::subscriptionInfoProvider).setState(nameless);
    MinePageModel model(*holders, services());
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(refreshes, 1);
}

// Three calls on one model walk through the cases: no page, the own plan not on offer, the own
// plan on offer. The pushes of the last two are compared together at the end.
TEST_F(MinePage, RenewOpensThePurchaseOfTheOwnPlanElseThePlans)
{
    MinePageModel model(*holders, services());
    await(model.handleRenew()); // neither page has landed: nothing opens
    EXPECT_TRUE(pushes.isEmpty());
    pages << "/plans/purchase"
          << "/plans";
    // The account holds plan 3 and only plan 9 is offered, so the second call falls back to the
    // list of plans.
    account::DomainPlan other;
    other.id = 9;
    plans = { other };
    await(model.handleRenew());
    account::DomainPlan own;
    own.id = 3;
    // Now plan 3 is among the offers and the third call goes straight to its purchase, with the id
    // passed along.
    plans.append(own);
    await(model.handleRenew());
    EXPECT_EQ(pushes, QStringList({ "/plans 0", "/plans/purchase 3" }));
}

// The failure has to be reported by something that does not need the model, because the model is
// destroyed while the sign-out is suspended.
TEST_F(MinePage, AFailedSignOutIsToldAfterThePageHasGone)
{
    logoutFails = true;
    // Holds the sign-out open, so that the page can be destroyed between its start and its
    // failure.
    logoutGate = Completer<bool>::create();
    auto model = std::make_unique<MinePageModel>(*holders, services());
    model->logout();
    spin(std::chrono::milliseconds(10));
    EXPECT_EQ(logouts, 1);
    model.reset(); // the sign-out takes the page with it
    // Resumes the double, which now throws. The toast may come on a later turn of the event loop,
    // hence the wait below.
    logoutGate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !toasts.texts.isEmpty(); }));
    EXPECT_EQ(toasts.texts, QStringList({ "Logout failed: the core did not stop" }));
    EXPECT_EQ(toasts.kinds, QList<ToastKind>({ ToastKind::error }));

    logoutFails = false;
    logoutGate.reset();
    // Emptied in place: the sinks handed out by services() point at this same object.
    toasts = {};
    MinePageModel page(*holders, services());
    await(page.confirmLogout());
    EXPECT_EQ(toasts.texts, QStringList({ "Logged out successfully" }));
    logoutAnswer = false;
    await(page.confirmLogout());
    // One sign-out from the gated run and one from the confirmed run; the declined question adds
    // none.
    EXPECT_EQ(logouts, 2);
}

// The check-in tile over a panel double.
class CheckinTile : public MinePage {
protected:
    // The model asks for the status as soon as it is built, so what the first probe should see has
    // to be set before construction.
    CheckinTileDeps deps()
    {
        return CheckinTileDeps {
            .enabled = [this] { return switchOn; },
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .status = [this]() -> QCoro::Task<boardsdk::CheckinStatus> {
                // Counted on entry, so the number tells how often the panel was asked, whatever it
                // answered.
                ++statusRequests;
                co_return panelStatus;
            },
            .checkin = [this]() -> QCoro::Task<boardsdk::CheckinResult> {
                // Copied for the same reason as the logout's gate. Without a gate the check-in
                // ends without suspending.
                auto gate = checkinGate;
                if (gate)
                    co_await gate->future();
                // Looked at after the gate, so a held check-in can still be made to fail before it
                // is released.
                if (checkinThrows)
                    throw boardsdk::ApiException(QStringLiteral("签到失败,请稍后再试"), 500);
                co_return result;
            },
            .toast = toasts.sink(),
            .refreshUserInfo = [this]() -> QCoro::Task<> {
                ++userRefreshes;
                // With no co_return or co_await in it, this lambda is a plain function: the
                // exception leaves the call itself, before there is a task to await. The tile must
                // take that without losing the outcome of the check-in.
                throw std::runtime_error("nobody hears this");
            },
        };
    }
    bool switchOn = true;
    // On offer, not yet checked in, a streak of 3 and no reason against it: the state in which the
    // tile can be tapped.
    boardsdk::CheckinStatus panelStatus { true, false, 3, std::nullopt };
    // Accepted with a reward but without a new streak, so the tile has to keep the 3 it learned
    // from the status.
    boardsdk::CheckinResult result { true, std::nullopt, std::nullopt, QStringLiteral("100 MB") };
    std::shared_ptr<Completer<bool>> checkinGate;
    bool checkinThrows = false;
    int statusRequests = 0;
    int userRefreshes = 0;
};

// Covers two ways of not being offered: the switch is off and the panel is not asked, or the panel
// is asked and its answer hides the tile.
TEST_F(CheckinTile, TakesNoRoomWhileNotOffered)
{
    switchOn = false;
    CheckinTileModel off(deps());
    spin(std::chrono::milliseconds(10));
    EXPECT_FALSE(off.shown());
    EXPECT_EQ(statusRequests, 0);
    // Coming back to the foreground is another occasion to probe, and the switch holds it back as
    // well.
    off.resumed();
    EXPECT_EQ(statusRequests, 0);

    // A panel without the route answers "not offered": hidden, silently.
    switchOn = true;
    panelStatus = {};
    // The first tile is still alive and would now find the switch on, but nothing resumes it
    // again, so the single request counted belongs to this one.
    CheckinTileModel stock(deps());
    ASSERT_TRUE(waitUntil([&] { return statusRequests == 1; }));
    EXPECT_FALSE(stock.shown());
    EXPECT_TRUE(toasts.texts.isEmpty());
}

// The gate splits the check-in in two: what the tile shows while it runs, and what it has learned
// when it ends.
TEST_F(CheckinTile, ACheckInTellsTheRewardAndKeepsTheStreakItWasNotGiven)
{
    CheckinTileModel tile(deps());
    ASSERT_TRUE(waitUntil([&] { return tile.shown(); }));
    EXPECT_TRUE(tile.active());
    EXPECT_EQ(tile.tooltip(), QStringLiteral("3-day streak"));
    checkinGate = Completer<bool>::create();
    // Returns with the check-in suspended at the gate, so the busy state can be read right away.
    tile.tap();
    EXPECT_TRUE(tile.busy());
    EXPECT_FALSE(tile.active());
    tile.resumed(); // no probe while a check-in runs
    // Dropped while busy: a second check-in would show up below as a second toast and a second
    // user refresh.
    tile.tap();
    checkinGate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !tile.busy(); }));
    // Still the request from construction: the resume in between was ignored, and a successful
    // check-in does not ask the panel again.
    EXPECT_EQ(statusRequests, 1);
    EXPECT_TRUE(tile.checkedToday());
    EXPECT_EQ(tile.status().streak, 3);
    EXPECT_EQ(tile.tooltip(), QStringLiteral("Checked in today"));
    EXPECT_EQ(toasts.texts, QStringList({ "Checked in, got 100 MB" }));
    EXPECT_EQ(userRefreshes, 1);
    // Once the check-in is over, a resume probes again, even though today's check-in is done.
    tile.resumed();
    EXPECT_EQ(statusRequests, 2);
}

// A refusal can come as an answer or as an exception. In both cases the panel's own message is
// shown without a prefix, and the user's data is not refreshed.
TEST_F(CheckinTile, ARefusalShowsThePanelsWordAndAsksAgain)
{
    result = { false, QStringLiteral("今日已签到"), std::nullopt, std::nullopt };
    CheckinTileModel tile(deps());
    ASSERT_TRUE(waitUntil([&] { return tile.shown(); }));
    await(tile.checkIn());
    EXPECT_EQ(toasts.texts, QStringList({ "今日已签到" }));
    // One request at construction and one after the refusal, since the tile's idea of the day may
    // be out of date.
    EXPECT_EQ(statusRequests, 2);
    EXPECT_FALSE(tile.busy());

    checkinThrows = true;
    await(tile.checkIn());
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("签到失败,请稍后再试"));
    EXPECT_EQ(userRefreshes, 0);

    // Gone while the check-in runs: nothing more is said.
    checkinThrows = false;
    checkinGate = Completer<bool>::create();
    auto leaving = std::make_unique<CheckinTileModel>(deps());
    // The tile must be shown before it is tapped, so the first probe has to be over.
    ASSERT_TRUE(waitUntil([&] { return leaving->shown(); }));
    leaving->tap();
    leaving.reset();
    // Taken after the tile is gone and before the gate opens; the spin then gives the resumed
    // coroutine time to say something if it were going to.
    const auto said = toasts.texts.size();
    checkinGate->complete(true);
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(toasts.texts.size(), said);
}

class GiftCard : public MinePage {
protected:
    // The reply field steers the outcome of a redemption, and the string list holds what was sent.
    GiftCardDeps deps()
    {
        return GiftCardDeps {
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .panelType = [this] { return sheetKind; },
            .post = [this](QString path, Json body) -> QCoro::Task<Json> {
                // Recorded before the reply is looked at, so refused requests are in the list too.
                sent.append(path + u' ' + QString::fromStdString(body.dump()));
                // A null reply stands for a refusal by the panel and is thrown; an answer of
                // "data": false is returned like any other.
                if (reply.is_null())
                    throw boardsdk::ApiException(QStringLiteral("该礼品卡已被使用"), 400);
                co_return reply;
            },
            .toast = toasts.sink(),
            .close = [this] { ++closes; },
            .refreshQuietly = [this] { ++quietRefreshes; },
        };
    }
    // Separate from the page's kind. With this value the code is expected at /user/redeemgiftcard
    // under the key "giftcard".
    QString sheetKind = QStringLiteral("xv2b");
    Json reply = Json { { "data", true } };
    QStringList sent;
    int closes = 0;
    int quietRefreshes = 0;
};

// Runs one sheet through refusals before sending, a success, a thrown failure and an answer
// without data. The counters add up over the whole test.
TEST_F(GiftCard, RedeemsATrimmedCodeAndKeepsTheSheetOnAFailure)
{
    GiftCardSheetModel sheet(deps());
    // Blanks alone count as no code, so nothing is sent.
    sheet.setCode(QStringLiteral("   "));
    await(sheet.redeem());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(toasts.texts, QStringList({ "Please enter the gift card code" }));

    // An over-long paste is refused as it stands, never cut to a code and sent.
    const QString longCode = QString(GiftCardSheetModel::kMaxCodeLength, u'G') + u'1';
    // One character over the limit, 257 in all. The setter keeps it whole and the refusal comes on
    // redeeming.
    sheet.setCode(longCode);
    EXPECT_EQ(sheet.code(), longCode);
    await(sheet.redeem());
    EXPECT_TRUE(sent.isEmpty());
    // The 256 is written into the expected text, so a change of kMaxCodeLength has to be carried
    // over here.
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Too long: at most 256 characters"));
    EXPECT_EQ(toasts.kinds.last(), ToastKind::error);

    // The blanks are trimmed from what is sent, not from the field, as the check on code() further
    // down shows.
    sheet.setCode(QStringLiteral("  GIFT-1 "));
    await(sheet.redeem());
    EXPECT_EQ(sent, QStringList({ R"(/user/redeemgiftcard {"giftcard":"GIFT-1"})" }));
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Redeem successful"));
    EXPECT_EQ(toasts.kinds.last(), ToastKind::success);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(quietRefreshes, 1);

    // From here the double throws. The sheet stays open with the code still in it and is no longer
    // busy, so the user can try again.
    reply = Json();
    await(sheet.redeem());
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Redeem failed: 该礼品卡已被使用"));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(sheet.code(), QStringLiteral("  GIFT-1 "));

    // Answered without data: closed with the panel's word, nothing refreshed.
    reply = Json { { "data", false }, { "message", "礼品卡无效" } };
    await(sheet.redeem());
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("礼品卡无效"));
    EXPECT_EQ(toasts.kinds.last(), ToastKind::error);
    // Unlike the thrown refusal, which left this at 1, an answer closes the sheet even when it
    // brings no success.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(quietRefreshes, 1);
}

class PasswordSheet : public MinePage {
protected:
    // The calls build on one another: the change is posted, the probe tells whether the session
    // survived it, and only an ended session leads to a new sign-in. Flags set by a test choose
    // the branch.
    ChangePasswordDeps deps()
    {
        return ChangePasswordDeps {
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .post = [this](QString path, Json body) -> QCoro::Task<Json> {
                sent.append(path + u' ' + QString::fromStdString(body.dump()));
                if (refuse)
                    throw boardsdk::ApiException(QStringLiteral("旧密码有误"), 400);
                co_return Json { { "data", true } };
            },
            .probe = [this]() -> QCoro::Task<> {
                // An exception with 403 is how the probe reports that the change has ended the
                // session.
                if (sessionEnded)
                    throw boardsdk::ApiException(QStringLiteral("未登录或登陆已过期"), 403);
                co_return;
            },
            .signIn = [this](QString email, QString password) -> QCoro::Task<bool> {
                signIns.append(email + u' ' + password);
                co_return true;
            },
            .accountEmail = [this] { return accountEmail; },
            .savedCredentials = [this]() -> QCoro::Task<account::Result<account::SavedCredentials>> {
                co_return account::Result<account::SavedCredentials>::success(saved);
            },
            .saveCredentials
            = [this](QString email, QString password, bool remember) -> QCoro::Task<account::Result<bool>> {
                // The last character is the remember flag, 1 or 0, so one string shows the whole
                // stored record.
                stored.append(email + u' ' + password + u' ' + (remember ? u'1' : u'0'));
                co_return account::Result<bool>::success(true);
            },
            .toast = toasts.sink(),
            .close = [this] { ++closes; },
        };
    }
    // Sets the three fields through their setters without submitting, so a test can look at the
    // sheet in between.
    void fill(ChangePasswordSheetModel& sheet, const char* current, const char* next, const char* confirm)
    {
        sheet.setCurrent(QString::fromUtf8(current));
        sheet.setNext(QString::fromUtf8(next));
        sheet.setConfirm(QString::fromUtf8(confirm));
    }
    QStringList sent, signIns, stored;
    bool refuse = false;
    bool sessionEnded = false;
    QString accountEmail = QStringLiteral("demo@kestivo.test");
    // Differs from the account's address on purpose of comparison: the recorded strings then show
    // which of the two each step used.
    account::SavedCredentials saved { QStringLiteral("saved@kestivo.test"), QStringLiteral("old"), true };
    int closes = 0;
};

// One sheet goes through a mismatch, a refusal by the panel and a change that costs the session,
// and it closes on the last of these alone.
TEST_F(PasswordSheet, AWrongPasswordKeepsTheSheetAndAnEndedSessionIsSignedInAgain)
{
    ChangePasswordSheetModel sheet(deps());
    fill(sheet, "old", "short", "other");
    await(sheet.submit());
    EXPECT_EQ(toasts.texts, QStringList({ "Passwords do not match" }));
    EXPECT_TRUE(sent.isEmpty());

    refuse = true;
    // The blanks around the old password are sent as typed: a password is not trimmed, unlike a
    // gift-card code.
    fill(sheet, " old ", "new-password", "new-password");
    await(sheet.submit());
    // Compared as text, so the order of the keys in the body counts as well.
    EXPECT_EQ(sent, QStringList({ R"(/user/changePassword {"old_password":" old ","new_password":"new-password"})" }));
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Change failed: 旧密码有误"));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet.busy());

    refuse = false;
    sessionEnded = true;
    // The fields are not filled again: what was typed before the refusal is still there and is
    // submitted once more.
    await(sheet.submit());
    EXPECT_EQ(sheet.lastOutcome(), usercentre::PasswordChangeOutcome::sessionRestored);
    // The sign-in uses the account's current address together with the new password.
    EXPECT_EQ(signIns, QStringList({ "demo@kestivo.test new-password" }));
    // The remembered sign-in follows, under the address it was saved with.
    EXPECT_EQ(stored, QStringList({ "saved@kestivo.test new-password 1" }));
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Password changed successfully"));
    EXPECT_EQ(closes, 1);
}

TEST_F(PasswordSheet, AnOverLongNewPasswordIsRefusedAsItStandsNeverCut)
{
    ChangePasswordSheetModel sheet(deps());
    // Plain ASCII, so the byte count is also the number of characters: one more than allowed.
    const std::string typed(usercentre::kMaxPasswordLength + 1, 'n');
    fill(sheet, "old", typed.c_str(), typed.c_str());
    // The setter must not shorten the text; a password cut silently would differ from what the
    // user believes was set.
    EXPECT_EQ(sheet.next().size(), usercentre::kMaxPasswordLength + 1);
    await(sheet.submit());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(toasts.texts, QStringList({ "Too long: at most 256 characters" }));
    EXPECT_EQ(closes, 0);
}

// The password is changed, but there is no address to sign in with, so the outcome is a request to
// sign in and the toast is informational.
TEST_F(PasswordSheet, WithoutAnAddressTheUserIsAskedToSignInAndNothingRememberedChanges)
{
    sessionEnded = true;
    accountEmail.clear();
    // With remembering off, the saved credentials must stay as they are, so nothing may be stored.
    saved.rememberPassword = false;
    ChangePasswordSheetModel sheet(deps());
    fill(sheet, "old", "12345678", "12345678");
    await(sheet.submit());
    EXPECT_EQ(sheet.lastOutcome(), usercentre::PasswordChangeOutcome::needRelogin);
    EXPECT_TRUE(signIns.isEmpty());
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(toasts.texts.last(), QStringLiteral("Password changed. Please sign in again with the new password."));
    EXPECT_EQ(toasts.kinds.last(), ToastKind::info);
}

// The model reads the user record through its node and writes it back through publishUser, so the
// checks look at both the switches and the record.
TEST_F(MinePage, AReminderThePanelRefusesGoesBackAndAnAcceptedOneChangesOnlyItsFlag)
{
    auto& user = holders->get(account::userInfoProvider);
    QList<Json> bodies;
    // Captured by reference, so setting it to true later changes the answer for the model already
    // built. The model is declared after these locals and therefore ends before them.
    bool accept = false;
    EmailReminderDeps deps {
        .user = user.node(),
        .publishUser = [&user](account::DomainUser record) { user.setState(std::move(record)); },
        .update = [&bodies, &accept](Json fields) -> QCoro::Task<bool> {
            bodies.append(fields);
            co_return accept;
        },
        .toast = toasts.sink(),
    };
    EmailReminderModel reminders(deps);
    EXPECT_TRUE(reminders.expiryOn()); // no record: both on
    EXPECT_TRUE(reminders.trafficOn());

    account::DomainUser record;
    record.email = QStringLiteral("demo@kestivo.test");
    record.remindExpire = true;
    record.remindTraffic = true;
    // Unrelated to the reminders; it is there to show that an accepted change does not lose the
    // other fields of the record.
    record.balanceInCents = 1234;
    user.setState(record);
    await(reminders.toggle(EmailReminderModel::Traffic, false));
    // The body carries the switched flag alone, as the number 0.
    EXPECT_EQ(bodies.last(), Json({ { "remind_traffic", 0 } }));
    // The refusal leaves the switch in line with the record, which was not published again.
    EXPECT_TRUE(reminders.trafficOn());
    EXPECT_EQ(toasts.texts, QStringList({ "Setting failed, please check your network and retry" }));
    EXPECT_TRUE(user.state()->remindTraffic);

    accept = true;
    await(reminders.toggle(EmailReminderModel::Expiry, false));
    EXPECT_EQ(bodies.last(), Json({ { "remind_expire", 0 } }));
    EXPECT_FALSE(reminders.expiryOn());
    EXPECT_FALSE(user.state()->remindExpire);
    EXPECT_TRUE(user.state()->remindTraffic);
    EXPECT_EQ(user.state()->balanceInCents, 1234);
}

} // namespace
} // namespace kestivo::test

namespace kestivo::test {
namespace {

// The page, its sheets and its dialog drawn in the window, in both themes and
// both interface languages, with the default look and with a skin's row kit.
/// Sheets that are only looked at: nothing they could send goes anywhere.
GiftCardDeps idleGiftCardDeps()
{
    return GiftCardDeps {
        .ensureReady = []() -> QCoro::Task<> { co_return; },
        .panelType = [] { return QString(); },
        .post = [](QString, Json) -> QCoro::Task<Json> { co_return Json(); },
        .toast = [](QString, ToastKind) {},
        .close = [] {},
        .refreshQuietly = [] {},
    };
}

// Answers each call at once and captures nothing, so a sheet can be drawn without a fixture's
// fields behind it.
ChangePasswordDeps idlePasswordDeps()
{
    return ChangePasswordDeps {
        .ensureReady = []() -> QCoro::Task<> { co_return; },
        .post = [](QString, Json) -> QCoro::Task<Json> { co_return Json(); },
        .probe = []() -> QCoro::Task<> { co_return; },
        .signIn = [](QString, QString) -> QCoro::Task<bool> { co_return false; },
        .accountEmail = [] { return QString(); },
        .savedCredentials = []() -> QCoro::Task<account::Result<account::SavedCredentials>> {
            co_return account::Result<account::SavedCredentials>::success({});
        },
        .saveCredentials = [](QString, QString, bool) -> QCoro::Task<account::Result<bool>> {
            co_return account::Result<bool>::success(true);
        },
        .toast = [](QString, ToastKind) {},
        .close = [] {},
    };
}

// Adds the window and the look to the page's doubles. Skin, theme and language are process-wide,
// so whatever a test sets has to be undone afterwards.
class MinePageView : public MinePage {
protected:
    void TearDown() override
    {
        // The view goes first, so that it does not have to follow the resets of skin, theme and
        // language below.
        root.reset();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        MinePage::TearDown();
    }
    /// Without a skin, the classic one: the default look, no row kit.
    void look(const char* language, bool dark, std::optional<QString> skin = std::nullopt)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(skin.value_or(QStringLiteral("classic")));
        Theme::instance()->setDark(dark);
        // Comes after the skin and the brightness, so the theme is refreshed with both already in
        // place.
        Theme::instance()->refresh();
    }
    // Starts from the plain doubles and replaces the two factories that give no usable model, so
    // the page gets a real tile and real reminder switches. Both are created with the parent they
    // are handed, which then owns them.
    MineServices pageServices()
    {
        MineServices s = services();
        s.makeCheckinTile = [this](QObject* parent) -> QObject* {
            CheckinTileDeps d {
                .enabled = [] { return true; },
                .ensureReady = []() -> QCoro::Task<> { co_return; },
                .status = [this]() -> QCoro::Task<boardsdk::CheckinStatus> {
                    // Read when the tile probes, so a test sets the reason before it builds the
                    // page's model.
                    co_return boardsdk::CheckinStatus { true, false, 3, tileReason };
                },
                .checkin = []() -> QCoro::Task<boardsdk::CheckinResult> { co_return boardsdk::CheckinResult {}; },
                .toast = toasts.sink(),
                .refreshUserInfo = []() -> QCoro::Task<> { co_return; },
            };
            return new CheckinTileModel(std::move(d), parent);
        };
        // Reads the fixture's live user record, but drops what would be published, so a drawn page
        // cannot change it.
        s.makeReminders = [this](QObject* parent) -> QObject* {
            EmailReminderDeps d {
                .user = holders->get(account::userInfoProvider).node(),
                .publishUser = [](account::DomainUser) {},
                .update = [](Json) -> QCoro::Task<bool> { co_return true; },
                .toast = toasts.sink(),
            };
            return new EmailReminderModel(std::move(d), parent);
        };
        s.openChangePassword = [] {};
        return s;
    }
    // A missing item counts as not shown, so this can be polled while the page is still being
    // built.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }
    /// Why the panel says the user cannot check in today, if it says so.
    std::optional<QString> tileReason;
};

// Each look gets a fresh model and a fresh view. The checks are the same in each round and the
// pictures show the rest.
TEST_F(MinePageView, ThePageInBothThemesAndLanguagesWithAndWithoutAKit)
{
    auto record = subscriptionRecord();
    record.nextResetAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(12).addSecs(60));
    // An expiry still ahead, so the loop draws the ordinary card with its date and the renew
    // button.
    record.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(40));
    holders->get(account::subscriptionInfoProvider).setState(record);
    pages << "/plans";
    features.customerService = true;
    struct Look {
        const char* language;
        bool dark;
        std::optional<QString> skin;
        const char* name;
    };
    for (const auto& l :
         std::initializer_list<Look> { { "en", false, std::nullopt, "mine_page_en_light" },
                                       { "en", true, std::nullopt, "mine_page_en_dark" },
                                       { "zh_CN", false, std::nullopt, "mine_page_zh_light" },
                                       { "zh_CN", true, std::nullopt, "mine_page_zh_dark" },
                                       { "en", false, QStringLiteral("ios"), "mine_page_ios_light" },
                                       { "zh_CN", true, QStringLiteral("ios"), "mine_page_ios_dark" } }) {
        look(l.language, l.dark, l.skin);
        MinePageModel model(*holders, pageServices());
        // Declared after the model, so it runs before the model is destroyed, also when an
        // assertion leaves the test early.
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("MinePage { model: pageModel }", QSize(390, 1400))) << l.name;
        // The tile appears after its status probe has been answered, which may take a turn of the
        // event loop.
        ASSERT_TRUE(waitUntil([&] { return shown("checkin-tile"); })) << l.name;
        EXPECT_TRUE(shown("mine-expiry"));
        EXPECT_TRUE(shown("mine-renew"));
        EXPECT_TRUE(shown("mine-reminders"));
        EXPECT_TRUE(shown("mine-row-tools"));
        // The orders page is not among the locations, so its row must not even be created.
        EXPECT_FALSE(find("mine-row-orders"));
        // Gives the scene time to come to rest before the picture is taken.
        settle(300);
        grab(QString::fromLatin1(l.name));
    }

    // Expired: the chip, the date, the line and the renew button turn red.
    record.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(-2));
    holders->get(account::subscriptionInfoProvider).setState(record);
    look("en", false);
    MinePageModel model(*holders, pageServices());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("MinePage { model: pageModel }", QSize(390, 700)));
    // The text of the chip is checked here; the red colours are left to the picture.
    EXPECT_EQ(find("mine-status-text")->property("text").toString(), QStringLiteral("Expired"));
    settle(300);
    grab(QStringLiteral("mine_page_expired"));
}

// Goes through the real items: a tap must reach the model, and the model's change must come back
// to the text.
TEST_F(MinePageView, TheEyeShowsTheMailAndTheRowsAct)
{
    look("en", false);
    MinePageModel model(*holders, pageServices());
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("MinePage { model: pageModel }", QSize(390, 1400)));
    auto* email = find("mine-email");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->property("text").toString(), QStringLiteral("dem***@kestivo.test"));
    tap(find("mine-email-eye"));
    EXPECT_EQ(email->property("text").toString(), QStringLiteral("demo.user@kestivo.test"));
    tap(find("mine-row-tools"));
    tap(find("mine-row-traffic"));
    // Both rows push a bare location, hence the zeros; the order is that of the taps.
    EXPECT_EQ(pushes, QStringList({ "/mine/tools 0", "/subscription 0" }));
    EXPECT_FALSE(shown("mine-renew")); // no plans page yet
}

TEST_F(MinePageView, ThePanelsReasonInTheCheckinTooltipIsShownAsWritten)
{
    look("en", false);
    // Mixes tags, an image and an escaped ampersand, which a rich-text label would interpret
    // instead of printing.
    const QString reason = QStringLiteral("<b>Closed</b> <img src=\"http://127.0.0.9:9/x.png\"> &amp; more");
    tileReason = reason;
    MinePageModel model(*holders, pageServices());
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("MinePage { model: pageModel }", QSize(390, 900)));
    ASSERT_TRUE(waitUntil([&] { return shown("checkin-tile"); }));
    const QPointF at = quick::centreOf(*find("checkin-tile"));
    // A move without buttons, sent straight to the window, is enough to make the tile hovered.
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &move);
    QQuickItem* tip = nullptr;
    // The tooltip lives in the window's overlay, outside the page's items.
    const std::function<QQuickItem*(QQuickItem*)> showing = [&](QQuickItem* item) -> QQuickItem* {
        // The text must match the whole reason, so other labels in the overlay are passed over,
        // and so is a tooltip that is not visible yet.
        if (item->isVisible() && item->property("text").toString() == reason)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* hit = showing(child))
                return hit;
        return nullptr;
    };
    // Repeats the search from the window's root until the tooltip has opened, and keeps the item
    // found.
    ASSERT_TRUE(waitUntil([&] { return (tip = showing(window->contentItem())) != nullptr; }));
    // Written out, the tags take their own room; obeyed, they would not.
    const QFontMetricsF metrics(tip->property("font").value<QFont>());
    // The text property holds the same string whether or not the tags are interpreted, so the
    // width decides: interpreted, little more than "Closed & more" would remain. The 0.95 leaves
    // room for small differences in measuring.
    EXPECT_GE(tip->implicitWidth(), 0.95 * metrics.horizontalAdvance(reason)) << "the tags are shown, not obeyed";
}

// Draws three scenes for each pair of language and theme, twelve in all, with names such as
// mine_logout_zh_CN_dark.
TEST_F(MinePageView, TheSheetsAndTheDialog)
{
    for (const char* language : { "en", "zh_CN" }) {
        for (const bool dark : { false, true }) {
            look(language, dark);
            const QString suffix
                = QString::fromLatin1(language) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            GiftCardSheetModel gift(idleGiftCardDeps());
            ChangePasswordSheetModel password(idlePasswordDeps());
            // A plain object is enough as the dialog's model, since the dialog is drawn and not
            // operated.
            QObject dialog;
            expose(QStringLiteral("giftModel"), &gift);
            expose(QStringLiteral("passwordModel"), &password);
            expose(QStringLiteral("dialogModel"), &dialog);
            // Covers the last scene and early exits; the resets in between take each view down
            // before the next one is loaded.
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground; GiftCardSheet { width: parent.width; "
                             "model: giftModel } }",
                             QSize(390, 320)));
            settle(200);
            grab(QStringLiteral("mine_gift_card_") + suffix);
            root.reset();
            ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground; ChangePasswordSheet { width: parent.width; "
                             "model: passwordModel } }",
                             QSize(390, 480)));
            settle(200);
            grab(QStringLiteral("mine_password_") + suffix);
            root.reset();
            // The half-transparent black stands behind the dialog in place of the dimmed page.
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); LogoutDialog { anchors.fill: parent; "
                             "model: dialogModel } }",
                             QSize(390, 400)));
            settle(200);
            grab(QStringLiteral("mine_logout_") + suffix);
        }
    }
}

} // namespace
} // namespace kestivo::test
