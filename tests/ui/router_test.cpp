/*
 * Drives the router without any QML and reads its answers from locations, stacks and signals. An
 * outer stack holds either the sign-in page or the shell, and each branch of the shell has a stack
 * of its own. Requests go through the redirect rules first, then change a stack and emit a signal
 * that asks for the page. Tests start the router and then sign in, since the shell's stacks are
 * filled only with a session. The last tests cover the page curves and the lifetime of page
 * models.
 */
#include "l10n/localization.h"
#include "support/async_test.h"
#include "ui/page_curves.h"
#include "ui/router.h"
#include "ui/zuvi_ui_skin.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestivo;

namespace {

// Gives each test a fresh router without a parent, so it is destroyed with the fixture and carries
// no stack over to the next test.
class RouterTest : public ::testing::Test {
protected:
    // Leaves the router at "/" with the home in branch 0. A test that counts signals connects
    // after this call, so the ones of the start are not counted.
    void signIn()
    {
        router.start();
        router.setSignedIn(true);
    }
    Router router { nullptr };
};

} // namespace

TEST_F(RouterTest, StartsAtLoginAndLeavesItOnceSignedIn)
{
    router.start();
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_EQ(router.stackLocations(Router::kOuter), QStringList { QStringLiteral("/login") });
    // Signed out, the request is redirected to the sign-in page and not remembered: signing in
    // below leads to "/", not to the plans.
    router.go(QStringLiteral("/plans"));
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    router.setSignedIn(true);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // The shell replaces the sign-in page instead of lying on top of it, so going back cannot lead
    // to "/login". The home itself is in branch 0, not in the outer stack.
    EXPECT_EQ(router.stackLocations(Router::kOuter), QStringList { QStringLiteral("shell") });
    EXPECT_EQ(router.stackLocations(0), QStringList { QStringLiteral("/") });
    router.go(QStringLiteral("/login"));
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    router.setSignedIn(false);
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
}

TEST_F(RouterTest, RedirectTable)
{
    // Stands for the plan the purchase page needs. It travels as the extra beside the location,
    // not in its query.
    const QVariant plan = QVariant::fromValue(QStringLiteral("plan-1"));
    // Each row is put to redirect() directly, so nothing is opened. An unknown location falls back
    // to "/login" when signed out and to "/" when signed in, and a query such as "?planId=3" is
    // kept.
    const struct {
        bool signedIn;
        const char* location;
        QVariant extra;
        const char* expected;
    } cases[] = {
        { false, "/", {}, "/login" },
        { false, "/login", {}, "/login" },
        { true, "/login", {}, "/" },
        // The pages the sign-in page leads to are open while signed out.
        { false, "/register", {}, "/register" },
        { false, "/nowhere", {}, "/login" },
        { true, "/mine/invite", {}, "/mine/invite" },
        { true, "/plans?planId=3", {}, "/plans?planId=3" },
        // A deep link to the purchase page without its plan.
        { true, "/plans/purchase", {}, "/plans" },
        { true, "/plans/purchase", plan, "/plans/purchase" },
        { true, "/nowhere", {}, "/" },
    };
    for (const auto& c : cases) {
        // Set for every row, because the answer depends on the session as much as on the location.
        router.setSignedIn(c.signedIn);
        EXPECT_EQ(router.redirect(QString::fromLatin1(c.location), c.extra), QString::fromLatin1(c.expected))
            << c.location;
    }
}

TEST_F(RouterTest, PurchaseWithoutPlanOpensThePlanList)
{
    signIn();
    router.go(QStringLiteral("/plans/purchase"));
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));
    EXPECT_EQ(router.currentTab(), 1);
    // The second way in has to apply the same redirect. The plan list is already shown, so the
    // location stays as it is.
    router.pushLocation(QStringLiteral("/plans/purchase"));
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));
}

TEST_F(RouterTest, TabHighlightFollowsTheLocation)
{
    signIn();
    // A sub-page highlights the tab it lies under, and a location without a tab, such as "/docs",
    // highlights the home.
    const struct {
        const char* location;
        int tab;
    } cases[] = { { "/", 0 }, { "/plans", 1 }, { "/mine", 2 }, { "/mine/invite", 2 }, { "/docs", 0 } };
    for (const auto& c : cases) {
        router.go(QString::fromLatin1(c.location));
        EXPECT_EQ(router.currentTab(), c.tab) << c.location;
    }
}

TEST_F(RouterTest, TappingTheCurrentTabKeepsItsSubPage)
{
    signIn();
    router.go(QStringLiteral("/mine/invite"));
    // Going straight to a sub-page also puts its tab's root below it, so there is a page to go
    // back to. Tab 2 has its pages in branch 3: tab and branch numbers are not the same.
    EXPECT_EQ(router.stackLocations(3), (QStringList { QStringLiteral("/mine"), QStringLiteral("/mine/invite") }));
    // Tab 2 is already current, so the tap changes nothing. Coming back from another tab, as
    // below, opens the tab's root and drops the sub-page.
    router.selectTab(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine/invite"));
    router.selectTab(0);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    EXPECT_EQ(router.currentBranch(), 0);
    router.selectTab(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    EXPECT_EQ(router.currentBranch(), 3);
}

TEST_F(RouterTest, PushedSubPageKeepsItsTabAndPopsBack)
{
    signIn();
    router.go(QStringLiteral("/mine"));
    // Keeps the stack and the instant flag of each push request, to show that the page goes into
    // the tab's own stack and is animated.
    QList<std::pair<int, bool>> pushes;
    QObject::connect(&router, &Router::pushRequested, [&](int stack, const QUrl&, const QVariantMap&, bool instant) {
        pushes.append({ stack, instant });
    });
    // The result is held and not awaited yet: it completes only when the page goes away, which
    // happens further down.
    auto closed = router.push(QStringLiteral("/mine/invite"));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].first, 3);
    EXPECT_FALSE(pushes[0].second);
    // Leaves the tab and returns to it. The return goes to "/mine", which takes the pushed page
    // off the stack.
    router.selectTab(1);
    router.selectTab(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // Going to "/mine" replaced the stack, so the push ended without a value.
    EXPECT_EQ(test::await(std::move(closed)), std::nullopt);

    // With its plan as the extra the purchase page passes the redirect and opens on top of
    // "/mine".
    auto purchase = router.push(QStringLiteral("/plans/purchase"), QStringLiteral("plan-1"));
    EXPECT_EQ(router.location(), QStringLiteral("/plans/purchase"));
    // The value given to pop() becomes the result of the push that opened the page.
    router.pop(QStringLiteral("paid"));
    EXPECT_EQ(test::await(std::move(purchase)), std::optional<QVariant>(QStringLiteral("paid")));
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    // The root of a tab has nothing below it, so this pop leaves it in place.
    router.pop();
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
}

TEST_F(RouterTest, LogsTabNeedsLogCaptureAndDeveloperMode)
{
    signIn();
    router.setLogSettings(true, false);
    // The fourth tab needs both flags; with one alone the model keeps its three rows.
    EXPECT_EQ(router.navItems()->rowCount(), 3);
    router.go(QStringLiteral("/logs"));
    // Without the logs tab "/logs" is highlighted as the home tab.
    EXPECT_EQ(router.currentTab(), 0);
    // There is no tab 3 yet, so the selection is ignored and the location stays.
    router.selectTab(3);
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));

    router.setLogSettings(true, true);
    EXPECT_EQ(router.navItems()->rowCount(), 4);
    // The tab has just appeared and "/logs" is already shown, so the highlight moves from 0 to 3
    // without any navigation.
    EXPECT_EQ(router.currentTab(), 3);
    router.selectTab(3);
    EXPECT_EQ(router.currentBranch(), 4);
    // Losing either flag takes the tab away, and a user who is on its page is sent home. The other
    // flag is tried the same way below.
    router.setLogSettings(true, false);
    EXPECT_EQ(router.location(), QStringLiteral("/"));

    router.setLogSettings(true, true);
    router.selectTab(3);
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));
    router.setLogSettings(false, true);
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST_F(RouterTest, NavItemsCarryTheirLabels)
{
    const auto* items = router.navItems();
    EXPECT_EQ(items->data(items->index(0), NavItemsModel::LabelRole).toString(), QStringLiteral("Home"));
    EXPECT_EQ(items->data(items->index(2), NavItemsModel::LabelRole).toString(), QStringLiteral("User Center"));
    // The selected icon passes through the active skin's icon map.
    EXPECT_EQ(items->data(items->index(2), NavItemsModel::SelectedIconRole).toString(),
              zuviIcon(QStringLiteral("person")));
}

TEST_F(RouterTest, NavLabelsFollowTheLanguage)
{
    auto* items = router.navItems();
    QList<QList<int>> changed;
    QObject::connect(items, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { changed.append(roles); });
    // The language is global. The label is read while Chinese is active, and English is set again
    // before the checks, which also leaves it in place for the tests that follow.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    const QString chinese = items->data(items->index(0), NavItemsModel::LabelRole).toString();
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    EXPECT_NE(chinese, QStringLiteral("Home"));
    EXPECT_FALSE(chinese.isEmpty());
    // One change for each of the two switches. Only the label role is named, so views need not
    // fetch the icons again.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0), QList<int> { NavItemsModel::LabelRole });
    EXPECT_EQ(items->data(items->index(0), NavItemsModel::LabelRole).toString(), QStringLiteral("Home"));
}

TEST_F(RouterTest, ANewSessionOpensEveryTabAfresh)
{
    signIn();
    router.go(QStringLiteral("/mine/invite"));
    router.selectTab(1);
    router.setSignedIn(false);
    // The shell went with the sign-out, and its tabs' pages with it.
    for (int branch = 0; branch < Router::kBranches; ++branch)
        EXPECT_TRUE(router.stackLocations(branch).isEmpty()) << branch;

    // A bit mask with bit n for branch n; zero means that no branch has been opened.
    EXPECT_EQ(router.openedBranches(), 0);

    QList<int> filled;
    // Sampled inside the signal, because the order is the point: read after the call, the mask
    // could not tell whether the branch was opened before or after its page was requested.
    QList<int> openedThen;
    QObject::connect(&router, &Router::resetRequested, [&](int stack, const QUrl&, const QVariantMap&) {
        filled.append(stack);
        openedThen.append(router.openedBranches());
    });
    router.setSignedIn(true);
    // The new shell's stacks start empty: the home is put in again. A
    // branch counts as opened before its first page is asked for, so that
    // its stack is there to take it.
    EXPECT_EQ(filled, (QList<int> { Router::kOuter, 0 }));
    // The outer stack is filled first, with no branch open; when branch 0 is asked for its page,
    // its bit is already set.
    EXPECT_EQ(openedThen, (QList<int> { 0, 1 << 0 }));
    router.selectTab(2);
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    EXPECT_EQ(router.stackLocations(3), QStringList { QStringLiteral("/mine") });
    // Branches 0 and 3 make 1 + 8 = 9. The plans tab, opened in the earlier session, has no bit
    // here.
    EXPECT_EQ(openedThen.last(), (1 << 0) | (1 << 3));
}

TEST_F(RouterTest, LeavingThePageIsToldBeforeTheNextOneIsMade)
{
    signIn();
    QStringList leftFrom;
    // Records the location at the moment of the signal. Emitted too late, it would record the new
    // page, and the comparison with the location before the step would fail.
    QObject::connect(&router, &Router::leavingPage, [&] { leftFrom.append(router.location()); });
    // The rows are one walk, each starting where the last one ended: "/", "/plans",
    // "/subscription", back to "/plans", "/mine/invite", "/mine", then the sign-in page. Moving or
    // adding a row changes what the later ones mean.
    const struct {
        const char* what;
        std::function<void()> act;
        bool leaves;
    } cases[] = {
        { "the shown tab again", [&] { router.selectTab(0); }, false },
        { "the shown location again", [&] { router.go(QStringLiteral("/")); }, false },
        { "another tab", [&] { router.selectTab(1); }, true },
        // Without its plan the purchase page is the plan list, shown already.
        { "a page that redirects to the shown one", [&] { router.pushLocation(QStringLiteral("/plans/purchase")); },
          false },
        { "a full page above the shell", [&] { router.pushLocation(QStringLiteral("/subscription")); }, true },
        { "closing it", [&] { router.pop(); }, true },
        { "closing a tab's root", [&] { router.pop(); }, false },
        { "the logs tab turning up", [&] { router.setLogSettings(true, true); }, false },
        { "a sub-page of another tab", [&] { router.go(QStringLiteral("/mine/invite")); }, true },
        { "its tab again", [&] { router.selectTab(2); }, false },
        { "the system back on it", [&] { router.back(); }, true },
        { "a sign-out", [&] { router.setSignedIn(false); }, true },
    };
    for (const auto& c : cases) {
        const QString before = router.location();
        leftFrom.clear();
        c.act();
        // Exactly one signal for a step that leaves the page, and none for a step that stays.
        EXPECT_EQ(leftFrom, c.leaves ? QStringList { before } : QStringList()) << c.what;
    }
}

// A flow that was under way when the session ended (a renewal that found no
// plan, say) still asks for its page: it is the sign-in page shown already,
// which keeps its dialog (the expiry explanation) and is not made again.
TEST_F(RouterTest, APageAskedForAfterTheSessionEndedLeavesTheSignInPageAsItIs)
{
    signIn();
    router.setSignedIn(false);
    int left = 0;
    int made = 0;
    // Connected after the sign-out, so the change to the sign-in page is not counted; whatever
    // arrives from here on comes from the late requests.
    QObject::connect(&router, &Router::leavingPage, [&] { ++left; });
    QObject::connect(&router, &Router::resetRequested, [&] { ++made; });
    QObject::connect(&router, &Router::pushRequested, [&] { ++made; });
    router.pushLocation(QStringLiteral("/plans"));
    router.go(QStringLiteral("/mine/invite"));
    // The push opens no page, so it has to complete at once without a value; a caller waiting for
    // it would otherwise wait on a page that does not exist.
    EXPECT_EQ(test::await(router.push(QStringLiteral("/subscription"))), std::nullopt);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(router.stackLocations(Router::kOuter), QStringList { QStringLiteral("/login") });
}

TEST_F(RouterTest, ABlockedBackKeepsThePage)
{
    signIn();
    router.go(QStringLiteral("/mine/invite"));
    // The block holds until it is lifted, and the same back() then goes through.
    router.setBackBlocked(true);
    router.back();
    EXPECT_EQ(router.location(), QStringLiteral("/mine/invite"));
    router.setBackBlocked(false);
    router.back();
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
}

TEST(PageCurvesTest, CurvesRunFromZeroToOneThroughTheirJoint)
{
    // The curve is made of segments, so the point where they meet, (0.198, 0.541), is checked as
    // well as the two ends.
    const auto fast = BezierCurve::fastOutSlowIn();
    EXPECT_DOUBLE_EQ(fast.transform(0), 0);
    EXPECT_DOUBLE_EQ(fast.transform(1), 1);
    EXPECT_NEAR(fast.transform(0.198), 0.541, 1e-6);
    for (const auto& curve : { fast, BezierCurve::linearToEaseOut(), BezierCurve::easeInToLinear() }) {
        const auto flipped = curve.flipped();
        // Flipping turns the curve by half a turn: at t = 0.2 the flipped one must equal 1 minus
        // the original at 0.8. The curve must also never fall from one step to the next; 1e-9
        // leaves room for rounding.
        for (double t = 0.05; t < 1; t += 0.05) {
            EXPECT_NEAR(flipped.transform(t), 1 - curve.transform(1 - t), 1e-6) << t;
            EXPECT_LE(curve.transform(t - 0.05), curve.transform(t) + 1e-9) << t;
        }
        // Six numbers for each cubic segment: two control points and the end point, with x and y
        // each. The start is implied, and the last number is the y of the curve's end.
        EXPECT_EQ(curve.splinePoints().size(), curve.segments.size() * 6);
        EXPECT_DOUBLE_EQ(curve.splinePoints().last(), 1.0);
    }
    // The entering curve is quick at first: past half its way at a fifth of
    // the time.
    EXPECT_GT(fast.transform(0.2), 0.5);
    // The opposite shape: slow at first, so it lies below the straight line at a fifth of the
    // time.
    EXPECT_LT(BezierCurve::easeInToLinear().transform(0.2), 0.2);
}

TEST(RouterModels, NoPageModelOutlivesTheRouter)
{
    // Page models work on parts that go right after the router: an open
    // page's and a just-closed page's are deleted with it, not later.
    QPointer<QObject> open;
    QPointer<QObject> closing;
    {
        Router router { nullptr };
        router.registerPage(QStringLiteral("invite"), [&](const QString&, const QVariant&) {
            // The model has no parent, so nothing but the router can delete it. The first call
            // fills "closing", whose page is popped again; the second fills "open", whose page
            // stays.
            auto* model = new QObject;
            (closing ? open : closing) = model;
            return RoutePage { QUrl(QStringLiteral("qrc:/test/Invite.qml")), model };
        });
        router.start();
        router.setSignedIn(true);
        router.go(QStringLiteral("/mine"));
        router.push(QStringLiteral("/mine/invite"));
        router.pop();
        router.push(QStringLiteral("/mine/invite"));
        // Both have to be alive here, or the checks below would prove nothing. Had the pop deleted
        // the first model at once, "closing" would be null and the second model would have landed
        // in it, leaving "open" empty.
        ASSERT_TRUE(open && closing);
    }
    // A QPointer becomes null when its object is destroyed. No event loop runs after the scope
    // ends, so a deletion merely put off until later would be seen as a failure here.
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(closing.isNull());
}
