/*
 * Tests the account home on two levels: its model alone, and its QML page as each skin draws it.
 * Tests write to the fixture's state holders or the session source, the model and page follow, and
 * the results are read back from recorded callbacks, found items or counted frames. Time inside
 * the model comes from a manual clock, while QML animations run in real time, so banner tests both
 * advance the clock and wait. The page binds to the model and the model refers to the holders, so
 * they are taken down in that order.
 */
#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "app/nodes/node_line_notifier.h"
#include "common/async/completer.h"
#include "common/async/unhandled_error.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/holders/profiles.h"
#include "subscription/guard_fixture.h"
#include "subscription/subscription_guard_service.h"
#include "support/accessible_controls.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/press_catcher.h"
#include "support/scene_census.h"
#include "ui/home_scopes.h"
#include "ui/route_table.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/account_home_model.h"
#include "views/home/notice_banner_model.h"
#include "views/notice_panel_fixture.h"
#include "views/proxies/proxies_route.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

#include <QScreen>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// A plan with 12 of 100 GiB downloaded and no expiry set; tests that need one add it. A missing
// name and an empty one are different inputs, hence the optional. The LL suffix matters: 100 << 30
// does not fit in a 32-bit int.
account::DomainSubscription planRecord(const QString& email, std::optional<QString> planName)
{
    account::DomainSubscription plan;
    plan.email = email;
    plan.uuid = QStringLiteral("u-1");
    plan.planId = 3;
    plan.planName = std::move(planName);
    plan.transferLimit = 100LL << 30;
    plan.downloadedBytes = 12LL << 30;
    return plan;
}

// Holds the model with its surroundings. The counters and lists below record what the model asks
// of its services, and the two failure flags make a service throw after the request has been
// recorded.
class AccountHome : public ViewsStateFixture {
protected:
    void TearDown() override
    {
        // The model was built over the fixture's holders, so it has to be gone before the base
        // class takes them down.
        model.reset();
        ViewsStateFixture::TearDown();
    }

    // Builds a new set of services on each call. Those that matter to several tests record into
    // the fixture's members; the rest do nothing. A test replaces single fields before handing the
    // set to makeModel() or show().
    AccountHomeServices services()
    {
        return AccountHomeServices {
            .session = session,
            .guard = guard,
            .updateStatus = [this](bool isStart) -> QCoro::Task<> {
                // The run time is in milliseconds, and its presence means connected: 3723000 ms is
                // 3723 s, or 01:02:03. Stopping clears it to no value, not to zero.
                holders->get(runTimeProvider).setValue(isStart ? std::optional<qint64>(3723000) : std::nullopt);
                co_return;
            },
            .changeMode = [](Mode) {},
            .refreshSubscriptionInfo = [this](bool reimport) -> QCoro::Task<> {
                // Recorded before the possible throw, so a refresh that fails still counts as an
                // attempt.
                refreshes.append(reimport);
                if (refreshFails)
                    throw std::runtime_error("panel unreachable");
                co_return;
            },
            .clearTokenExpiredError = [this] { ++tokenErrorsCleared; },
            .handleTokenExpired = [this]() -> QCoro::Task<> {
                ++signOuts;
                if (signOutFails)
                    throw std::runtime_error("sign-out failed");
                co_return;
            },
            .showTokenExpiredDialog = [this](QString title, QString, QString action) -> QCoro::Task<> {
                // Title and button text are joined into one string, so a single list comparison
                // checks the texts and the number of dialogs together.
                dialogs.append(title + QLatin1Char('|') + action);
                // Takes its own reference to the completer. A test puts a new completer into the
                // member for the next dialog, and this coroutine must go on waiting on the one it
                // started with.
                auto gate = pressDialogAction;
                co_await gate->future();
            },
            .go = [this](const QString& location) { locations.append(location); },
            .push = [](const QString&, const QVariant&) {},
            .hasCustomerService = [] { return false; },
            .openSupport = [] {},
            .resetTunAdminDenied = [] {},
            .fetchNotices = [](bool) {},
            .noticeBell = []() -> QCoro::Task<> { co_return; },
            .noticeBanner = [](QObject*) -> NoticeBannerModel* { return nullptr; },
            .usage = UsageCardServices {
                .refreshSubscriptionInfo = []() -> QCoro::Task<> { co_return; },
                .plans = [] { return QList<account::DomainPlan> {}; },
                .loadPlans = []() -> QCoro::Task<> { co_return; },
                .fetchPlan = [](qint64) -> QCoro::Task<std::optional<account::DomainPlan>> { co_return std::nullopt; },
                .push = [](const QString&, const QVariant&) {},
            },
            .scheduler = &clock,
        };
    }

    void makeModel(AccountHomeServices s)
    {
        model = std::make_unique<AccountHomeModel>(*holders, std::move(s));
        // A model that is not shown ignores a return to the foreground, so it is marked as shown
        // here, and tests about hiding undo that themselves.
        model->setShown(true);
    }

    void signIn()
    {
        account::UserAuthState state;
        state.isAuthenticated = true;
        state.isInitialized = true;
        state.email = QStringLiteral("demo@example.com");
        session->set(state);
    }

    void rejectToken()
    {
        // Changes the error alone and keeps the rest of the current state, so the user remains
        // signed in while the token is refused.
        auto state = session->get();
        state.errorMessage = account::kTokenExpired;
        session->set(state);
    }

    // The order of these members matters: the guard takes the clock by reference, and the model is
    // given both. Members are destroyed in reverse, so what is used outlives its user.
    ManualScheduler clock;
    subscription::SubscriptionGuardService guard { inertGuardServices(), clock };
    std::shared_ptr<reactive::Source<account::UserAuthState>> session
        = reactive::Source<account::UserAuthState>::make(account::UserAuthState {});
    std::unique_ptr<AccountHomeModel> model;
    QList<bool> refreshes;
    bool refreshFails = false;
    int tokenErrorsCleared = 0;
    int signOuts = 0;
    bool signOutFails = false;
    QStringList dialogs;
    QStringList locations;
    std::shared_ptr<Completer<bool>> pressDialogAction = Completer<bool>::create();
};

TEST_F(AccountHome, TheGuardReadsTheAccountThroughThePageOnlyWhileThePageLives)
{
    signIn();
    auto plan = planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro"));
    plan.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(-2));
    holders->get(account::subscriptionInfoProvider).setState(plan);
    // An expired plan blocks a connect, but only while a page lends the
    // guard a view of the account.
    EXPECT_FALSE(guard.checkBeforeConnect().has_value());
    makeModel(services());
    // The guard answers with no value when it has nothing against connecting and with a typed
    // verdict when it objects. The same expired plan gives no verdict before the model exists,
    // "expired" while it lives, and no verdict again after it is reset.
    const auto verdict = guard.checkBeforeConnect();
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->type(), subscription::SubscriptionStatusType::expired);
    // Lending the guard a view of the account must not start it; that takes a connection.
    EXPECT_FALSE(guard.isGuarding());
    model.reset();
    EXPECT_FALSE(guard.checkBeforeConnect().has_value());
}

TEST_F(AccountHome, APageMadeWhileConnectedStartsTheGuard)
{
    // The run time is set before the model is made, so no change arrives afterwards. The model has
    // to look at the state it finds, not just listen for the next one.
    holders->get(runTimeProvider).setValue(5000);
    makeModel(services());
    EXPECT_TRUE(guard.isGuarding());
    guard.stopGuard();
}

TEST_F(AccountHome, FirstShowRefreshesSilentlyOnlyAnIncompletePlanRecordAndOnlyOnce)
{
    // One row for each way a record can be incomplete, plus a complete one and a signed-out user.
    // The refreshes field is the number expected after two calls of firstShowLoad().
    struct Case {
        const char* name;
        std::optional<account::DomainSubscription> plan;
        bool signedIn;
        int refreshes;
    };
    const QList<Case> cases {
        { "no record", std::nullopt, true, 1 },
        { "no e-mail", planRecord({}, QStringLiteral("Pro")), true, 1 },
        { "no plan name", planRecord(QStringLiteral("a@b.c"), std::nullopt), true, 1 },
        { "empty plan name", planRecord(QStringLiteral("a@b.c"), QString()), true, 1 },
        { "complete", planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro")), true, 0 },
        { "signed out", std::nullopt, false, 0 },
    };
    for (const auto& c : cases) {
        refreshes.clear();
        // Starts each row signed out, or the sign-in of the row before would carry over into the
        // "signed out" row.
        session->set(account::UserAuthState {});
        if (c.signedIn)
            signIn();
        holders->get(account::subscriptionInfoProvider).setState(c.plan);
        int fetches = 0;
        auto s = services();
        s.fetchNotices = [&fetches](bool force) {
            EXPECT_FALSE(force);
            ++fetches;
        };
        makeModel(std::move(s));
        model->firstShowLoad();
        // The second call must add nothing, neither a refresh nor a fetch of notices. The notices
        // are fetched once in every row, the signed-out one included, and without force.
        model->firstShowLoad();
        EXPECT_EQ(refreshes.size(), c.refreshes) << c.name;
        // The start-up refresh re-imports the profile.
        if (!refreshes.isEmpty()) {
            EXPECT_TRUE(refreshes.first()) << c.name;
        }
        EXPECT_EQ(fetches, 1) << c.name;
        // The model holds a callback that refers to this round's fetch counter, so it has to go
        // before the round ends. A new model also gives the next row a first show of its own.
        model.reset();
    }
}

TEST_F(AccountHome, ComingBackToTheForegroundRefreshesAtMostEveryFiveMinutesAndIgnoresFailures)
{
    holders->get(account::subscriptionInfoProvider)
        .setState(planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro")));
    makeModel(services());
    model->applicationResumed();
    EXPECT_TRUE(refreshes.isEmpty()) << "signed out";

    // The clock has not moved since the signed-out attempt, yet the next one refreshes: an attempt
    // that was turned away does not start the five minutes.
    signIn();
    refreshFails = true;
    model->applicationResumed();
    spin(20ms);
    ASSERT_EQ(refreshes, QList<bool> { false });
    // The interval runs from the last attempt even though that one failed. At 299 s nothing
    // happens; one second more makes 300 s, which is already enough.
    clock.advance(299s);
    model->applicationResumed();
    EXPECT_EQ(refreshes.size(), 1);
    clock.advance(1s);
    model->applicationResumed();
    EXPECT_EQ(refreshes.size(), 2);

    // 301 s is past the interval, so time is not what holds this refresh back; being hidden is.
    clock.advance(301s);
    model->setShown(false);
    model->applicationResumed();
    EXPECT_EQ(refreshes.size(), 2) << "not shown";
}

TEST_F(AccountHome, ARefusedTokenShowsOneDialogWhoseActionSignsOutAndGoesToSignIn)
{
    signIn();
    makeModel(services());
    rejectToken();
    // The token is refused twice, and then the state changes again with the error still set. All
    // of it belongs to one refusal and must not stack up dialogs.
    rejectToken();
    auto again = session->get();
    again.isLoading = true;
    session->set(again);
    spin(30ms);
    ASSERT_EQ(dialogs, QStringList { QStringLiteral("Login Expired|Login Again") });

    // Completing the gate plays the press on the dialog's button. The steps behind it run on from
    // the event loop, so the test waits for the navigation, the last of them, before it checks the
    // others.
    pressDialogAction->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !locations.isEmpty(); }));
    EXPECT_EQ(tokenErrorsCleared, 1);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(locations, QStringList { QStringLiteral("/login") });

    // A later refusal brings the dialog again.
    signIn();
    // The new completer has to be in place before the refusal. The old one is already complete,
    // and a dialog waiting on it would close at once.
    pressDialogAction = Completer<bool>::create();
    rejectToken();
    spin(30ms);
    EXPECT_EQ(dialogs.size(), 2);
    pressDialogAction->complete(true);
    ASSERT_TRUE(waitUntil([&] { return locations.size() == 2; }));
}

TEST_F(AccountHome, AFailingSignOutFromTheDialogStaysOnThePage)
{
    signIn();
    makeModel(services());
    signOutFails = true;
    int unhandled = 0;
    // An exception that leaves the page's detached task ends up in the process-wide handler. It is
    // replaced to count that exactly one arrives, and put back afterwards because it refers to a
    // local counter.
    const auto previous = setUnhandledErrorHandler([&](std::exception_ptr) { ++unhandled; });
    rejectToken();
    spin(30ms);
    pressDialogAction->complete(true);
    ASSERT_TRUE(waitUntil([&] { return signOuts == 1; }));
    // Leaves time for a navigation that should not come. Without it, the check for empty locations
    // could pass too early.
    spin(30ms);
    setUnhandledErrorHandler(previous);
    EXPECT_TRUE(locations.isEmpty());
    EXPECT_EQ(unhandled, 1);
}

TEST_F(AccountHome, TheBellRunsOneActionAtATime)
{
    auto bellDone = Completer<bool>::create();
    int runs = 0;
    auto s = services();
    s.noticeBell = [&]() -> QCoro::Task<> {
        ++runs;
        auto gate = bellDone;
        co_await gate->future();
    };
    makeModel(std::move(s));
    model->openNotices();
    model->openNotices();
    // Presses made while the action is running are dropped, not queued: after three presses there
    // is one run, and once that has ended a fourth press makes two, not four.
    model->openNotices();
    EXPECT_EQ(runs, 1);
    bellDone->complete(true);
    spin(20ms);
    model->openNotices();
    EXPECT_EQ(runs, 2);
}

TEST_F(AccountHome, TheNodeSelectorPushesTheProxiesPage)
{
    QStringList pushed;
    auto s = services();
    s.push = [&](const QString& location, const QVariant&) { pushed.append(location); };
    makeModel(std::move(s));
    // The pushed location and the expected one are the same constant, so a wrong path would still
    // match here. The route lookup below is what catches a location that no route answers to.
    model->nodeSelector()->tap();
    EXPECT_EQ(pushed, QStringList { kProxiesLocation });
    // The location is a registered route of the window.
    EXPECT_NE(routeForPath(kProxiesLocation), nullptr);
}

// Adds the loaded page to the model tests: skins, theme, notices for the banner, and helpers that
// read what the page shows.
class AccountHomeView : public AccountHome {
protected:
    void SetUp() override
    {
        AccountHome::SetUp();
        // Pins one skin, because several tests look up items by names that begin with "ios". The
        // theme is refreshed after the override so that it takes up that skin's colours.
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->refresh();
    }
    void TearDown() override
    {
        // The page is bound to the model, which the base class resets, so the page goes first. The
        // initialization state is not held by the fixture, so it is set back to idle or the next
        // test would start out ready.
        root.reset();
        setInitReady(false);
        AccountHome::TearDown();
    }

    static void setInitReady(bool ready)
    {
        account::InitializationState state;
        state.status = ready ? account::InitializationStatus::ready : account::InitializationStatus::idle;
        account::initializationProvider()->source()->set(state);
    }

    void addProfile()
    {
        // Adding the profile is not enough; it also has to be made the current one. The selected
        // map names the node for the "Proxy" group, so the page can tell the choice before any
        // group has arrived.
        Profile profile;
        profile.id = QStringLiteral("p");
        profile.label = QStringLiteral("Demo");
        profile.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("🇭🇰 Hong Kong 02"));
        holders->get(profilesProvider).setProfile(profile);
        holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    }

    void connectNow()
    {
        // Group and node names match those in addProfile(), so the node shown stays the same when
        // the groups arrive. Setting the run time is what makes the home count as connected.
        Group proxy;
        proxy.name = QStringLiteral("Proxy");
        proxy.type = GroupType::Selector;
        for (const auto& name : { QStringLiteral("🇭🇰 Hong Kong 02"), QStringLiteral("🇯🇵 Tokyo 01") })
            proxy.all.append(Proxy { name, QStringLiteral("Shadowsocks"), std::nullopt });
        proxy.now = QStringLiteral("🇭🇰 Hong Kong 02");
        holders->get(groupsProvider).setValue({ proxy });
        holders->get(runTimeProvider).setValue(3723000);
        holders->get(trafficsProvider).add(Traffic(2300, 1840000));
    }

    /// Signed in with a plan and a profile, and connected.
    void signInConnected()
    {
        signIn();
        setInitReady(true);
        addProfile();
        holders->get(account::subscriptionInfoProvider)
            .setState(planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro")));
        // Connects before show() makes the model, so the model finds a running connection and
        // starts the guard.
        connectNow();
    }

    void show(AccountHomeServices s)
    {
        // The body is taken from the skin in force now, so a skin override has to come before this
        // call.
        s.homeBody = ZuviUi::byId().component(SkinSlot::homeBody);
        s.preferences = prefs.get();
        makeModel(std::move(s));
        expose(QStringLiteral("home"), model.get());
        // A failed ASSERT in a helper returns from the helper alone. Callers therefore wrap show()
        // in ASSERT_NO_FATAL_FAILURE, or they would go on without a page. The width of 400 is what
        // the 400.5 limits in the tests refer to, with half a pixel for rounding.
        ASSERT_NE(load("AccountHomePage { model: home }", QSize(400, 860)), nullptr);
        settle(150);
    }

    /// The home with the panel's notices in its banner, rotated on the
    /// test's clock.
    void showWithNotices(QList<boardsdk::NoticeModel> notices)
    {
        noticePanel.answer = std::move(notices);
        auto store = noticePanel.store(KeyValueStore::open(dir.filePath(QStringLiteral("notices.json"))), clock);
        // The fetch is awaited before the page is made, so the banner has its titles from the
        // start. The factory below keeps a shared reference to the store, which lives on after
        // this method returns.
        await(store->fetchNotices());
        auto s = services();
        s.noticeBanner = [this, store](QObject* parent) {
            NoticeBannerDeps deps;
            deps.store = store;
            deps.scheduler = &clock;
            return new NoticeBannerModel(std::move(deps), parent);
        };
        ASSERT_NO_FATAL_FAILURE(show(std::move(s)));
    }

    /// Light and dark grabs, at a narrow and a wide size.
    void grabBoth(const QString& name)
    {
        for (const bool dark : { false, true }) {
            Theme::instance()->setDark(dark);
            settle(80);
            grab(QStringLiteral("home-%1-%2").arg(name, dark ? "dark" : "light"));
        }
        // Leaves the theme light for whatever the test does next.
        Theme::instance()->setDark(false);
    }

    QString text(const char* name) const
    {
        auto* item = find(name);
        // A missing item gives an empty string, so a comparison fails with a readable message
        // where reading through a null pointer would crash.
        return item ? item->property("text").toString() : QString();
    }

    /// The animations running on the page, by class and the item holding them.
    QStringList runningAnimations() const
    {
        QStringList running;
        // Walks the visual tree from the root, level by level. Animations are plain objects and
        // not items, so they are looked for among the direct children of each item; a deeper
        // search would list them again for every ancestor. An animation held by another kind of
        // object is not found.
        QList<QQuickItem*> items { root.get() };
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            items += item->childItems();
            for (QObject* child : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
                if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool())
                    running << QString::fromLatin1(child->metaObject()->className()) + " in "
                            + QString::fromLatin1(item->metaObject()->className()) + " " + item->objectName();
            }
        }
        return running;
    }

    NoticePanelDouble noticePanel;
};

TEST_F(AccountHomeView, NotReadyTheSwitchWaitsThenABlockedVerdictNeverReachesTheController)
{
    signIn();
    int requests = 0;
    bool support = false;
    // Two services are replaced: the support check reads a flag that the test turns on later, and
    // the status change just counts requests, so the switch cannot become connected through it.
    auto s = services();
    s.hasCustomerService = [&support] { return support; };
    s.updateStatus = [&requests](bool) -> QCoro::Task<> {
        ++requests;
        co_return;
    };
    ASSERT_NO_FATAL_FAILURE(show(std::move(s)));
    auto* binding = model->connectBinding();
    // The panel is not initialised yet, so the switch shows as busy although nobody has pressed
    // it.
    EXPECT_TRUE(binding->visual().busy);
    EXPECT_EQ(text("ios-status-title"), QStringLiteral("Disconnected"));
    EXPECT_EQ(find("home-support-chip")->isVisible(), false);
    ASSERT_TRUE(waitUntil([&] { return find("first-connect-hint") && find("first-connect-hint")->isVisible(); }));
    grabBoth(QStringLiteral("not-ready"));

    // The support channel arrives with the panel's configuration.
    support = true;
    // Turning the flag on tells the page nothing. The change to ready is what makes it ask again
    // whether there is a support channel.
    setInitReady(true);
    settle(30);
    EXPECT_TRUE(find("home-support-chip")->isVisible());
    addProfile();
    auto plan = planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro"));
    plan.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(-2));
    holders->get(account::subscriptionInfoProvider).setState(plan);
    settle(50);
    EXPECT_FALSE(binding->visual().busy);
    binding->tap();
    // Waits long enough that a request sent with a delay would still be counted. The switch then
    // has to be off again, not left halfway.
    settle(700);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(binding->visual().on);
    grabBoth(QStringLiteral("expired"));
}

TEST_F(AccountHomeView, ConnectedShowsTheNodeRunTimeAndSpeeds)
{
    signIn();
    setInitReady(true);
    addProfile();
    holders->get(account::subscriptionInfoProvider)
        .setState(planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro")));
    ASSERT_NO_FATAL_FAILURE(show(services()));
    // Connects after the page is loaded, so the texts have to change on a living page and not just
    // be right when it is created.
    connectNow();
    settle(100);
    EXPECT_TRUE(model->connectBinding()->visual().on);
    EXPECT_FALSE(model->connectHint()->visible());
    EXPECT_EQ(text("ios-status-title"), QStringLiteral("Connected"));
    EXPECT_TRUE(text("ios-status-detail").endsWith(QStringLiteral("01:02:03")))
        << text("ios-status-detail").toStdString();
    grabBoth(QStringLiteral("connected"));
    guard.stopGuard();
}

TEST_F(AccountHomeView, ChineseLoadFailedAndExpiringStatesFitTheWindow)
{
    // The language applies to the whole process, so the test sets it back to English at its end.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    auto state = session->get();
    state.isAuthenticated = true;
    state.errorMessage = account::kPartialLogin;
    session->set(state);
    setInitReady(true);
    ASSERT_NO_FATAL_FAILURE(show(services()));
    auto* retry = find("accountDataRetry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    grabBoth(QStringLiteral("load-failed-zh"));

    // The records arrive: a long plan name, 95 % used, ending in two days.
    auto plan
        = planRecord(QStringLiteral("a@b.c"), QStringLiteral("至尊年付套餐 · 三网优化 · 流媒体解锁 · 不限设备数量"));
    // 95 of the 100 GiB are used and two days are left, so the warning has to show. The names are
    // made long on purpose, to press against the window's edge.
    plan.downloadedBytes = 95LL << 30;
    plan.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(2));
    holders->get(account::subscriptionInfoProvider).setState(plan);
    const QString node = QStringLiteral("🇯🇵 日本东京高速专线节点 01 · 流媒体解锁 · 三网优化 · 倍率 1.5");
    Profile profile;
    profile.id = QStringLiteral("p");
    profile.selectedMap.insert(QStringLiteral("节点选择"), node);
    holders->get(profilesProvider).setProfile(profile);
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    Group group;
    group.name = QStringLiteral("节点选择");
    group.all.append(Proxy { node, QStringLiteral("Shadowsocks"), std::nullopt });
    group.now = node;
    holders->get(groupsProvider).setValue({ group });
    settle(100);
    EXPECT_EQ(find("usage-warning")->isVisible(), true);
    // Goes through every text on the page and compares its right edge, in scene coordinates, with
    // the window's width of 400 plus half a pixel. Hidden texts and those without width draw
    // nothing and are skipped.
    for (const auto* item : root->findChildren<QQuickItem*>()) {
        if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
            continue;
        const QRectF at = item->mapRectToScene(item->boundingRect());
        EXPECT_LE(at.right(), 400.5) << item->property("text").toString().toStdString();
    }
    grabBoth(QStringLiteral("expiring-zh"));
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    settle(50);
}

TEST_F(AccountHomeView, TheRoutePillNamesTheSelectedRouteOnlyWhileRoutesAreOfferedAndOpensItsSheet)
{
    NodeLineNotifier::Services lineServices {
        .applyProfileInBackground = []() -> QCoro::Task<> { co_return; },
        .isConnected = [] { return false; },
        .shouldCloseConnectionsOnSwitch = [] { return false; },
        .closeConnections = []() -> QCoro::Task<> { co_return; },
        .log = [](const QString&) {},
    };
    const NodeLine chosen { QStringLiteral("香港 BGP 入口"), QStringLiteral("entry.example.net") };
    // The notifier is a real one holding the chosen route; just its services do nothing. The
    // picker asks for the offered routes through a callback, which is empty at first, so a chosen
    // route alone does not bring up the pill.
    NodeLineNotifier lines(*prefs, lineServices, chosen, false);
    QList<NodeLine> offered;
    auto s = services();
    s.nodeLine = lines.node();
    s.nodeLines = [&](QObject* parent) {
        NodeLinePickerModel::Deps deps { lines, [&] { return offered; }, [](const QString&) {},
                                         [](QObject*, std::function<void()>) {} };
        return new NodeLinePickerModel(std::move(deps), parent);
    };
    ASSERT_NO_FATAL_FAILURE(show(std::move(s)));
    auto* pill = find("home-node-line");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->isVisible());

    offered = { chosen };
    // The list is a plain local that cannot announce its change, so the signal is sent by hand to
    // have the page read it again.
    Q_EMIT model->nodeLines()->changed();
    settle(50);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_LE(pill->mapRectToScene(pill->boundingRect()).right(), 400.5);
    grabBoth(QStringLiteral("route-pill"));

    // The pill's sheet is made on its first opening, then kept.
    auto* sheetHost = find("home-node-line-sheet");
    ASSERT_NE(sheetHost, nullptr);
    // Reads the item the host has loaded; it is null until the sheet is first opened.
    const auto sheet = [sheetHost] { return sheetHost->property("item").value<QQuickItem*>(); };
    EXPECT_EQ(sheet(), nullptr);
    const auto rowShown = [this](const char* name) {
        auto* row = find(name);
        return row && row->isVisible();
    };
    tap(pill);
    ASSERT_TRUE(waitUntil([&] { return rowShown("node-line-row-entry.example.net"); }));
    settle(200);
    QQuickItem* made = sheet();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(find("node-line-row-entry.example.net")->property("checked").toBool());
    grabBoth(QStringLiteral("route-sheet"));
    // A row's name ends in its host. The default route has an empty host, so its row is the bare
    // prefix.
    tap(find("node-line-row-"));
    EXPECT_TRUE(waitUntil([&] { return !model->nodeLines()->sheetOpen(); }));
    EXPECT_EQ(model->nodeLines()->currentHost(), QString()) << "the default route's row takes its tap";
    EXPECT_TRUE(waitUntil([&] { return !rowShown("node-line-row-entry.example.net"); }));

    tap(pill);
    EXPECT_TRUE(waitUntil([&] { return rowShown("node-line-row-entry.example.net"); }));
    // The same pointer as before: the second opening shows the kept sheet instead of building
    // another.
    EXPECT_EQ(sheet(), made);
}

TEST_F(AccountHomeView, TheTunChipOpensTheNetworkSettingsSwitchWhichTurnsTunOnAndOff)
{
    signIn();
    setInitReady(true);
    addProfile();
    int refusalsForgotten = 0;
    auto s = services();
    // Counts how often an earlier refusal is forgotten. The count must go to 1 when TUN is turned
    // on and stay there when it is turned off.
    s.resetTunAdminDenied = [&refusalsForgotten] { ++refusalsForgotten; };
    ASSERT_NO_FATAL_FAILURE(show(std::move(s)));
    const auto tunOn = [this] { return holders->get(appConfigProvider).state().patchClashConfig.tun.enable; };
    ASSERT_FALSE(tunOn());

    auto* chip = find("home-tun-chip");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_LE(chip->mapRectToScene(chip->boundingRect()).right(), 400.5);
    tap(chip);
    settle(100);
    auto* row = find("home-tun-row");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    const QRectF card = row->mapRectToScene(row->boundingRect());
    EXPECT_GE(card.top(), find("home-top-bar")->height()) << "the card sits below the top bar";
    EXPECT_LE(card.right(), 400.5);
    EXPECT_EQ(row->property("title").toString(), QStringLiteral("TUN"));
    grabBoth(QStringLiteral("tun-off"));

    // The row's switch: on forgets an earlier refusal of the helper, off does not.
    tap(row);
    settle(50);
    EXPECT_TRUE(tunOn());
    EXPECT_EQ(refusalsForgotten, 1);
    EXPECT_TRUE(row->property("checked").toBool());
    grabBoth(QStringLiteral("tun-on"));

    // The core could not bring TUN up and runs on the system proxy.
    holders->get(tunFallbackProvider).onFallback(true);
    settle(50);
    EXPECT_TRUE(model->tunSwitch()->unavailable());
    EXPECT_TRUE(row->property("subtitle").toString().startsWith(QStringLiteral("The TUN component is unavailable")));
    grabBoth(QStringLiteral("tun-unavailable"));

    tap(row);
    settle(50);
    EXPECT_FALSE(tunOn());
    EXPECT_EQ(refusalsForgotten, 1);
    EXPECT_FALSE(model->tunSwitch()->unavailable()) << "a fallback of a switched-off TUN is nothing to report";

    // A tap beside the card closes it and changes nothing.
    tapAt(QPointF(150, 20));
    settle(150);
    // Closed may mean that the row no longer exists or that it is just hidden, and both count.
    EXPECT_FALSE(find("home-tun-row") && find("home-tun-row")->isVisible());
    EXPECT_FALSE(tunOn());

    // Esc closes it the same way.
    tap(chip);
    settle(100);
    ASSERT_TRUE(find("home-tun-row")->isVisible());
    pressKey(Qt::Key_Escape);
    settle(150);
    EXPECT_FALSE(find("home-tun-row") && find("home-tun-row")->isVisible()) << "Esc closes the card";
    EXPECT_FALSE(tunOn());
}

/// The TUN card takes every press on it and beside it: its switch is its
/// own, a tap on its edge keeps it, a tap beside it only closes it.
TEST_F(AccountHomeView, NoPressOnTheTunCardOrBesideItReachesThePage)
{
    signIn();
    setInitReady(true);
    addProfile();
    ASSERT_NO_FATAL_FAILURE(show(services()));
    const auto tunOn = [this] { return holders->get(appConfigProvider).state().patchClashConfig.tun.enable; };
    // The popup is an object and not a visual item, so it is looked up among the root's children
    // by name. Its "opened" and "visible" properties tell a finished opening from a finished
    // closing.
    auto* card = root->findChild<QObject*>(QStringLiteral("home-tun-popup"));
    ASSERT_NE(card, nullptr);
    QQuickItem* catcher = addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    tap(find("home-tun-chip"));
    ASSERT_TRUE(waitUntil([&] { return card->property("opened").toBool(); }));
    // Shown after the card has opened, because it would have taken the tap on the chip. From here
    // on, a press that passes through the card or beside it is counted.
    catcher->setVisible(true);

    tap(find("home-tun-row"));
    settle(50);
    EXPECT_TRUE(tunOn()) << "the row's switch takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the card's switch reached the page";
    tapAt(popupPoint(card, 2));
    settle(50);
    EXPECT_TRUE(card->property("visible").toBool()) << "a tap on the card's edge keeps it";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the card's edge reached the page";
    tapAt(QPointF(150, 400));
    EXPECT_TRUE(waitUntil([&] { return !card->property("visible").toBool(); })) << "a tap beside it closes it";
    EXPECT_EQ(caught(catcher), 0) << "the closing tap reached the page";
    // The closing tap must not reach the switch either: TUN stays on, as the tap on the row left
    // it.
    EXPECT_TRUE(tunOn());
}

} // namespace

// The real home modules inside every skin's home take the colours of the
// scope that skin declares around its body.
TEST_F(AccountHomeView, EverySkinHandsTheRealHomeModulesItsAccent)
{
    signInConnected();
    for (const char* skin : { "classic", "plain", "orb", "aurora", "brand", "ios" }) {
        SCOPED_TRACE(skin);
        // The override and the refresh come before show(), which reads both the body and the
        // colours of the skin in force.
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(show(services()));
        settle(100);
        const std::string id = skin;
        // Skins with a palette hand their primary; orb and brand the brand
        // tint (the classic accent while no brand colour is set); classic
        // declares none.
        const QColor accent = id == "plain" || id == "aurora" || id == "ios" ? Theme::instance()->primary()
                                                                             : QColor::fromRgba(kDefaultHomeAccent);
        auto* node = find("node-selector-card");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->property("accent").value<QColor>(), accent);
        grabBoth(QStringLiteral("skin-%1").arg(QLatin1String(skin)));
        // Resizing the window does not replace the size the root was given, so the root is set to
        // the new size as well before the wide grab.
        window->resize(1280, 800);
        root->setSize(window->size());
        settle(80);
        grab(QStringLiteral("home-skin-%1-wide").arg(QLatin1String(skin)));
        // The page goes before the model it binds to. Left to the next round, show() would replace
        // the model under a page that still uses it.
        root.reset();
        model.reset();
    }
    guard.stopGuard();
}

// The page behind the top bar is the skin's home background, so the band,
// field or gradient of the body reaches the top of the window.
TEST_F(AccountHomeView, ThePageBehindTheTopBarIsTheSkinsHomeBackground)
{
    signIn();
    for (const char* skin : { "classic", "plain", "orb", "aurora", "brand", "ios" }) {
        SCOPED_TRACE(skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(show(services()));
        for (const bool dark : { false, true }) {
            Theme::instance()->setDark(dark);
            settle(30);
            // Asks the theme whether it is dark instead of trusting the requested value, so the
            // colour is compared with the background for the state the theme is really in.
            const bool isDark = Theme::instance()->dark();
            EXPECT_EQ(root->property("color").value<QColor>().rgba(), ZuviUi::byId().homeBackground(isDark)) << dark;
        }
        Theme::instance()->setDark(false);
        root.reset();
        model.reset();
    }
}

TEST_F(AccountHomeView, TheBannerRotatesOnlyWhileThePageIsShownInAVisibleWindow)
{
    signIn();
    ASSERT_NO_FATAL_FAILURE(showWithNotices({ panelNotice(1), panelNotice(2) }));
    NoticeBannerModel* banner = model->noticeBanner();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->shown());
    EXPECT_TRUE(banner->onScreen());

    // Another tab or page over the home.
    root->setVisible(false);
    settle(10);
    EXPECT_FALSE(banner->onScreen());
    root->setVisible(true);
    settle(10);
    EXPECT_TRUE(banner->onScreen());

    // The window in the tray, then minimised.
    window->hide();
    settle(10);
    EXPECT_FALSE(banner->onScreen());
    // Eight seconds are two of the four-second rests used below. The index stays at 0, so the
    // rotation pauses while the window is hidden and does not catch up later.
    clock.advance(8s);
    EXPECT_EQ(banner->index(), 0);
    window->showMinimized();
    settle(10);
    EXPECT_FALSE(banner->onScreen());
    window->showNormal();
    settle(10);
    EXPECT_TRUE(banner->onScreen());

    // The title leaves downwards, then the next one slides in.
    QQuickItem* title = find("notice-banner-text");
    ASSERT_NE(title, nullptr);
    const auto reaches = [title](qreal y) { return waitUntil([title, y] { return title->y() == y; }); };
    // Out is where the title's letters have wholly left the clip.
    const auto leaves = [title] {
        return waitUntil(
            [title] { return title->y() >= title->height() * title->property("hiddenTravel").toReal() - 0.01; });
    };
    EXPECT_TRUE(reaches(0));
    // A change of title has two steps on the clock. After 4 s the old title slides out, still with
    // index 0; after the slide time the index becomes 1 and the new title comes in. The movement
    // itself runs in real time, so each step is also waited for.
    clock.advance(4s);
    EXPECT_TRUE(leaves());
    EXPECT_EQ(banner->index(), 0);
    clock.advance(NoticeBannerModel::kSlide);
    EXPECT_EQ(banner->index(), 1);
    EXPECT_TRUE(reaches(0));

    // Hidden while the title is out: shown again, a title is in place.
    clock.advance(4s);
    EXPECT_TRUE(leaves());
    window->hide();
    settle(10);
    window->showNormal();
    EXPECT_TRUE(reaches(0));
    // From index 1 of two notices the next one is 0 again. Hiding the window in the middle of the
    // change therefore completes it, and does not bring back the title that was leaving.
    EXPECT_EQ(banner->index(), 0);
}

// The home stays loaded under the other tabs: each second's run time and
// traffic reach it there too, and would draw a frame in which nothing shown
// changes. Not seen, it draws none; seen again, it shows the latest figures.
TEST_F(AccountHomeView, TicksOnAHomeNobodySeesDrawNoFrame)
{
    signInConnected();
    ASSERT_NO_FATAL_FAILURE(show(services()));
    settle(150);
    int frames = 0;
    // The signal fires once for each frame put on the window, so the counter measures real drawing
    // and not changes of properties.
    const auto counting = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    const auto tick = [this](int second) {
        holders->get(runTimeProvider).setValue(3723000 + second * 1000);
        holders->get(trafficsProvider).add(Traffic(1000 * second, 2000 * second));
        settle(60);
    };
    // Another tab or page over the home, then the window in the tray.
    root->setVisible(false);
    settle(60);
    // Set to zero after the settling, so that frames caused by hiding the page itself are not
    // charged to the ticks.
    frames = 0;
    tick(1);
    tick(2);
    EXPECT_EQ(frames, 0);
    root->setVisible(true);
    settle(60);
    QQuickItem* upload = find("ios-upload-row");
    ASSERT_NE(upload, nullptr);
    // Tick 2 added 1000 * 2 = 2000 bytes of upload, and 2000 / 1024 is 1.95. The run time is 3723
    // + 2 = 3725 s, hence 01:02:05. Both are the latest figures, not those from before the page
    // was hidden.
    EXPECT_EQ(upload->property("additionalInfo").toString(), QStringLiteral("1.95 KB/s"));
    EXPECT_TRUE(text("ios-status-detail").endsWith(QStringLiteral("01:02:05")));

    window->hide();
    settle(60);
    frames = 0;
    tick(3);
    EXPECT_EQ(frames, 0);
    window->show();
    settle(60);
    EXPECT_TRUE(text("ios-status-detail").endsWith(QStringLiteral("01:02:06")));
    // Seen, a tick draws as before.
    frames = 0;
    tick(4);
    EXPECT_GT(frames, 0);
    // The window belongs to the fixture and may draw again after the test returns, when the
    // counter is gone.
    QObject::disconnect(counting);
    guard.stopGuard();
}

// Each frame the banner's slides draw moves the title by what the eye can
// see: none is drawn at the ends of a slide, where the title is still in
// place or its letters are already outside the strip.
TEST_F(AccountHomeView, EveryFrameOfTheBannerSlideChangesPixels)
{
    signInConnected();
    // Letters of both heights, and Chinese from a font of its own.
    QList<boardsdk::NoticeModel> notices { panelNotice(1), panelNotice(2), panelNotice(3) };
    notices[1].title = QStringLiteral("系统维护通知");
    notices[2].title = QStringLiteral("Maintenance (Tokyo)");
    ASSERT_NO_FATAL_FAILURE(showWithNotices(notices));
    QQuickItem* title = find("notice-banner-text");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(waitUntil([title] { return title->y() == 0; }));
    settle(100);

    // What the offscreen screen shows: the window's own backing store, as
    // each frame left it, without drawing again.
    QScreen* screen = window->screen();
    QImage last = screen->grabWindow(window->winId()).toImage();
    int frames = 0;
    QList<int> still;
    const auto watching = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] {
        ++frames;
        const QImage now = screen->grabWindow(window->winId()).toImage();
        // A frame equal to the one before it was drawn for nothing, and its number is kept so that
        // a failure tells where in the slide it happened.
        if (now == last)
            still.append(frames);
        last = now;
    });
    // Three rounds over three notices let each title leave once and arrive once. The first clock
    // step starts the slide out, the second brings the next title in, and the real waits between
    // them let the frames be drawn.
    for (int cycle = 0; cycle < 3; ++cycle) {
        clock.advance(4s);
        settle(400);
        clock.advance(NoticeBannerModel::kSlide);
        EXPECT_TRUE(waitUntil([title] { return title->y() == 0; }));
        settle(100);
    }
    QObject::disconnect(watching);
    // Without this, the empty list below would also pass if the banner never moved.
    EXPECT_GT(frames, 10);
    EXPECT_EQ(still, QList<int> {}) << "of " << frames << " frames";
}

// A running animation has the window draw every frame the display offers,
// whether or not a pixel changes: the idle home before the first connect runs
// none, and the hint's stepped bob rests wherever the page cannot be seen.
TEST_F(AccountHomeView, TheIdleHomeRunsNoAnimationAndTheHintBobsOnlyWhileSeen)
{
    signIn();
    setInitReady(true);
    addProfile();
    ASSERT_NO_FATAL_FAILURE(show(services()));
    QQuickItem* bubble = find("first-connect-hint");
    ASSERT_TRUE(waitUntil([bubble] { return bubble && bubble->isVisible(); }));

    // The hint is already on screen here. The list stays empty although the bob below is running,
    // because the bob steps on a timer and is not an animation.
    EXPECT_EQ(runningAnimations(), QStringList {});

    auto* bob = bubble->findChild<QObject*>(QStringLiteral("first-connect-hint-bob"));
    ASSERT_NE(bob, nullptr);
    const auto bobs = [bob] { return bob->property("running").toBool(); };
    EXPECT_TRUE(bobs());
    EXPECT_TRUE(waitUntil([bubble] { return bubble->property("lift").toInt() > 0; })) << "the bubble never moves";

    // Another tab or page over the home, the tray, a minimised window.
    root->setVisible(false);
    // Each way of not being seen is tried by itself, and the page is checked to start bobbing
    // again after it returns, so a bob that stops for good does not pass.
    settle(10);
    EXPECT_FALSE(bobs());
    root->setVisible(true);
    settle(10);
    EXPECT_TRUE(bobs());
    window->hide();
    settle(10);
    EXPECT_FALSE(bobs());
    window->showMinimized();
    settle(10);
    EXPECT_FALSE(bobs());
    window->showNormal();
    settle(10);
    EXPECT_TRUE(bobs());
}

// Connected, each skin's connect control pulses (rings, a breathing halo) in
// steps on a timer, never by an endless animation, and only while the home
// can be seen.
TEST_F(AccountHomeView, TheConnectedHomePulsesInStepsOnlyWhileSeen)
{
    signInConnected();
    struct Case {
        const char* skin;
        const char* control; // the item whose phase moves, none for a still control
        const char* phase;
        const char* stepper;
    };
    // The last three skins have no moving control, so for them the test checks just that the
    // connected home runs no animation.
    const Case cases[] = {
        { "classic", "connect-ripple", "progress", "connect-ripple-step" },
        { "orb", "orb-button", "pulse", "orb-pulse" },
        { "aurora", "aurora-ring", "pulse", "ring-pulse" },
        { "plain", nullptr, nullptr, nullptr },
        { "brand", nullptr, nullptr, nullptr },
        { "ios", nullptr, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(c.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(show(services()));
        settle(100);
        ASSERT_TRUE(model->connectBinding()->visual().on);
        EXPECT_EQ(runningAnimations(), QStringList {});
        if (c.control) {
            QQuickItem* control = find(c.control);
            ASSERT_NE(control, nullptr);
            // Looked up beneath the control, so a stepper of the same name elsewhere on the page
            // would not be taken for this one.
            auto* stepper = control->findChild<QObject*>(QString::fromLatin1(c.stepper));
            ASSERT_NE(stepper, nullptr);
            const auto steps = [stepper] { return stepper->property("running").toBool(); };
            EXPECT_TRUE(steps());
            EXPECT_TRUE(waitUntil([&] { return control->property(c.phase).toReal() > 0; })) << "it never moves";

            // Another tab or page over the home, the tray, a minimised window.
            root->setVisible(false);
            settle(10);
            EXPECT_FALSE(steps());
            // A hidden control goes back to phase 0. If it stopped halfway, it would show a
            // half-drawn pulse when seen again.
            EXPECT_EQ(control->property(c.phase).toReal(), 0) << "it rests where it starts";
            root->setVisible(true);
            settle(10);
            EXPECT_TRUE(steps());
            window->hide();
            settle(10);
            EXPECT_FALSE(steps());
            window->showMinimized();
            settle(10);
            EXPECT_FALSE(steps());
            window->showNormal();
            settle(10);
            EXPECT_TRUE(steps());
        }
        root.reset();
        model.reset();
    }
    guard.stopGuard();
}

// Each second the core's traffic and the run time arrive again. A tick that
// changes no shown value draws no frame, and one that does changes the texts
// in place: no item is made anew for it, on any skin.
TEST_F(AccountHomeView, ATickDrawsOnlyWhatChangedInPlace)
{
    signInConnected();
    // Collects every item on the page as a guarded pointer, which turns null when its item is
    // destroyed. An equal count together with no null pointer means that nothing was removed,
    // added or swapped.
    const auto items = [this] {
        QList<QPointer<QQuickItem>> all;
        QList<QQuickItem*> queue { root.get() };
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            all.append(item);
            queue += item->childItems();
        }
        return all;
    };
    for (const char* skin : { "classic", "orb", "aurora", "plain", "brand", "ios" }) {
        SCOPED_TRACE(skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        // Sets the figures before the page is shown, and the first ticks repeat them exactly, so
        // those ticks arrive as new samples but change no shown value.
        holders->get(runTimeProvider).setValue(3723000);
        holders->get(trafficsProvider).add(Traffic(2300, 1840000));
        ASSERT_NO_FATAL_FAILURE(show(services()));
        // The pulses have their own test: here they rest.
        for (const char* stepper : { "connect-ripple-step", "orb-pulse", "ring-pulse" }) {
            // A pulse draws frames of its own, which would be counted as drawn by the ticks. A
            // skin without the named stepper gives null and is passed over.
            if (auto* pulse = root->findChild<QObject*>(QString::fromLatin1(stepper)))
                pulse->setProperty("running", false);
        }
        settle(300);
        int frames = 0;
        const auto counting = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        for (int tick = 0; tick < 3; ++tick) {
            holders->get(runTimeProvider).setValue(3723000);
            holders->get(trafficsProvider).add(Traffic(2300, 1840000));
            settle(60);
        }
        EXPECT_EQ(frames, 0);

        const auto before = items();
        holders->get(runTimeProvider).setValue(3724000);
        holders->get(trafficsProvider).add(Traffic(4600, 920000));
        settle(60);
        // The same counter has to move for a real change, which shows that the zero above was not
        // a counter that never worked.
        EXPECT_GT(frames, 0) << "no frame is counted";
        QObject::disconnect(counting);
        const auto after = items();
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::all_of(before.cbegin(), before.cend(), [](const auto& item) { return !item.isNull(); }))
            << "an item went with the tick";
        root.reset();
        model.reset();
    }
    guard.stopGuard();
}

// Every frame the renderer walks the window's whole scene, a visit for each
// node whether or not its pixels change: the idle connected home holds no
// spacer, clip or hidden part beyond what it draws. The bounds are what the
// home reaches: a node for each shape, icon and run of text shown, one for
// each item holding them.
TEST_F(AccountHomeView, TheIdleConnectedHomeKeepsItsSceneSmall)
{
    signInConnected();
    ASSERT_NO_FATAL_FAILURE(show(services()));
    // Lets what runs after loading come to rest, so that the census counts the idle scene and not
    // a passing state.
    settle(300);
    const SceneCensus census = takeSceneCensus(window.get());
    // If the census could not be taken, its numbers say nothing, and low ones would pass the
    // limits below.
    ASSERT_TRUE(census.taken);
    EXPECT_LE(census.drawable, 43);
    EXPECT_LE(census.nodes, 186);
    guard.stopGuard();
}

// The classic home lays out only the page's own modules: a reader finds each
// by what it does, the power button by what a press does now.
TEST_F(AccountHomeView, AReaderFindsEveryControlOfTheClassicHome)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    Theme::instance()->refresh();
    signIn();
    setInitReady(true);
    addProfile();
    holders->get(account::subscriptionInfoProvider)
        .setState(planRecord(QStringLiteral("a@b.c"), QStringLiteral("Pro")));
    auto s = services();
    // The support button shows only when there is a support channel, and a reader is expected to
    // find it below.
    s.hasCustomerService = [] { return true; };
    ASSERT_NO_FATAL_FAILURE(show(std::move(s)));
    // Accessibility is switched on for the whole process, so it is turned off again at the end.
    quick::activateAccessibility();
    EXPECT_EQ(quick::unusableControls(root.get()), QStringList {});
    const std::pair<QAccessible::Role, const char*> expected[] = {
        { QAccessible::Button, "Notice" },  { QAccessible::Button, "Support" }, { QAccessible::Button, "TUN" },
        { QAccessible::Button, "Connect" }, { QAccessible::ListItem, "Node" },
    };
    for (const auto& [role, name] : expected)
        EXPECT_NE(quick::readerControl(root.get(), role, QString::fromLatin1(name)), nullptr) << name;

    // The same button is now read by what its next press does: "Disconnect" must be found, and
    // "Connect" must be gone and not stand beside it.
    connectNow();
    settle(100);
    ASSERT_TRUE(model->connectBinding()->visual().on);
    EXPECT_NE(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Disconnect")), nullptr);
    EXPECT_EQ(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Connect")), nullptr);
    QAccessible::setActive(false);
    guard.stopGuard();
}

} // namespace kestivo::test
