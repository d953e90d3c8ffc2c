// The signed-in devices page over doubles of the panel, the dialogs and the
// clock: the first load and its failure, this device marked, single
// sign-outs (done, refused, failed with the panel's reason), signing out all
// other devices in batches with the optional reset, and grabs of every state
// light and dark, in English and Chinese.

#include "boardsdk/board_exceptions.h"
#include "common/async/completer.h"
#include "common/async/flow_await.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/usercentre/login_devices_dialog_model.h"
#include "views/usercentre/login_devices_page_model.h"
#include "views/views_state_fixture.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using boardsdk::ActiveSession;

// The same id sits inside kOwnAgent, and the installId double answers with it, so a session
// carrying that agent can be matched to this install.
const QString kOwnId = QStringLiteral("a1b2c3d4");
const QString kOwnAgent = QStringLiteral("Zuvi/v1.2 (Debian GNU/Linux 12; id=a1b2c3d4)");
const QString kChrome = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36");
// Every sign-in time is set relative to this fixed moment and the now double returns it, so ages
// in days never depend on the real clock.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0));

// Builds one session as a panel might report it. An empty current means the panel doesn't say
// which session is this one, which differs from false; passing nullopt for signedIn leaves the
// sign-in time unset instead of using the two-day default.
ActiveSession session(const QString& id, std::optional<bool> current, std::optional<QString> ua,
                      std::optional<QDateTime> signedIn = kNow.addDays(-2), std::optional<QString> ip = {})
{
    ActiveSession s;
    s.id = id;
    s.isCurrent = current;
    s.userAgent = std::move(ua);
    s.ip = std::move(ip);
    if (signedIn)
        s.signedInAt = DateTime::fromQDateTime(*signedIn);
    return s;
}

/// A V2Board account: this device, a browser, an older sign-in of this
/// install and one from 40 days ago.
QList<ActiveSession> v2boardList()
{
    // Only the phone, at 40 days, is past the 30-day line; chrome at 3 days and oldMe at 9 stay in
    // the main list. me and oldMe share one agent and differ in the current flag.
    return { session("me", true, kOwnAgent, kNow.addSecs(-60), QStringLiteral("127.0.0.1")),
             session("chrome", false, kChrome, kNow.addDays(-3), QStringLiteral("203.0.113.7")),
             session("oldMe", false, kOwnAgent, kNow.addDays(-9), QStringLiteral("203.0.113.8")),
             session("phone", false, QStringLiteral("Shadowrocket/1982 CFNetwork Darwin/23.0"), kNow.addDays(-40),
                     QStringLiteral("198.51.100.23")) };
}

// Flattens each tile to "id:trailing", for example "chrome:kick", so a single comparison checks
// order, membership and what stands at the tile's end.
QStringList tileIds(const QVariantList& tiles)
{
    QStringList out;
    for (const QVariant& t : tiles)
        out.append(t.toMap().value(QStringLiteral("id")).toString() + u':'
                   + t.toMap().value(QStringLiteral("trailing")).toString());
    return out;
}

// Tests steer the doubles by setting fields, before the model is built or between calls, and read
// back what the model did from the counters and lists. The lambdas from deps() hold this fixture's
// address, so a model must not outlive it.
class LoginDevices : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // The view goes before the skin, theme and language are put back, so no live page reacts
        // to those changes.
        root.reset();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        ViewsStateFixture::TearDown();
    }

    // Each call returns new lambdas over the same fields, so several models in one test add to the
    // same counters and lists.
    LoginDevicesDeps deps()
    {
        return LoginDevicesDeps {
            .ensureReady = [this]() -> QCoro::Task<> {
                // The co_return below makes this lambda a coroutine, so the exception is kept in
                // the task and surfaces where the task is awaited, not at the call.
                if (notReady)
                    throw std::runtime_error("SDK not ready");
                co_return;
            },
            .sessions = [this]() -> QCoro::Task<QList<ActiveSession>> {
                // Counted before the gate and the failure, so held and failed loads are included.
                ++loads;
                // With a gate set, the load stays pending until the test completes it. The failure
                // flag and the list are read only after that, so they can still be changed while
                // it waits.
                if (loadGate)
                    co_await loadGate->future();
                if (loadFails)
                    throw std::runtime_error("Connection refused");
                co_return sessions;
            },
            .onlineDevices = [this]() -> QCoro::Task<std::optional<boardsdk::OnlineDevices>> { co_return online; },
            .removeSession = [this](QString id) -> QCoro::Task<bool> {
                removals.append(id);
                // Records the highest number of removals in flight at the same time. The pause
                // below keeps calls overlapping; without it each would finish before the next
                // began and the peak would stay at 1.
                most = std::max(most, ++inFlight);
                co_await sleepFor(std::chrono::milliseconds(20));
                // Lowered before either throw, so a failing removal doesn't leave the count too
                // high for the next batch.
                --inFlight;
                // Gives three ways to fail: an exception carrying the panel's own reason, an
                // exception from elsewhere, and a plain false for ids in refused.
                if (removalThrows.contains(id))
                    throw boardsdk::ApiException(QStringLiteral("session locked"), 500);
                if (id == QLatin1String("crash"))
                    throw std::runtime_error("std::bad_alloc in removeSession");
                co_return !refused.contains(id);
            },
            .resetSecurity = [this]() -> QCoro::Task<bool> {
                ++resets;
                co_return resetAnswers;
            },
            .refreshSubscription = [this]() -> QCoro::Task<> {
                ++refreshes;
                co_return;
            },
            .installId = []() -> QCoro::Task<QString> { co_return kOwnId; },
            .panelType = [this] { return kind; },
            .confirmKick = [this](QString body) -> QCoro::Task<std::optional<bool>> {
                // Recorded whatever the answer is, so the size of kickBodies is the number of
                // questions asked.
                kickBodies.append(body);
                co_return kickAnswer;
            },
            .confirmKickOthers = [this]() -> QCoro::Task<KickOthersAnswer> {
                ++kickAllAsked;
                co_return kickAllAnswer;
            },
            .toast =
                [this](QString text, ToastKind k) {
                    toasts.append(text);
                    kinds.append(k);
                },
            // The failure view's check finds nothing wrong; no support is offered.
            .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
            .hasCustomerService = [] { return false; },
            .openSupport = [] {},
            .now = [] { return kNow; },
        };
    }

    QList<ActiveSession> sessions = v2boardList();
    std::optional<boardsdk::OnlineDevices> online;
    // Empty stands for having no configuration to read a panel type from.
    std::optional<QString> kind = QStringLiteral("V2Board");
    bool notReady = false;
    bool loadFails = false;
    // Null by default, which lets loads run straight through.
    std::shared_ptr<Completer<bool>> loadGate;
    int loads = 0;
    QStringList removals;
    QSet<QString> refused;
    QSet<QString> removalThrows;
    int inFlight = 0;
    int most = 0;
    int resets = 0;
    bool resetAnswers = true;
    int refreshes = 0;
    // true confirms, false declines, and empty means the dialog was dismissed without an answer.
    std::optional<bool> kickAnswer = true;
    QStringList kickBodies;
    // The first value confirms the sign-out, the second asks for the subscription reset as well.
    KickOthersAnswer kickAllAnswer { true, false };
    int kickAllAsked = 0;
    QStringList toasts;
    QList<ToastKind> kinds;
};

TEST_F(LoginDevices, ThisDeviceFirstAnOldSignInMarkedAndTheStaleOnesFolded)
{
    online = boardsdk::OnlineDevices { 3, 3 };
    LoginDevicesPageModel model(deps());
    // The constructor starts the first load itself, so the test only waits for it to end.
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    // tiles(false) gives the recent sign-ins and tiles(true) the stale ones. oldMe isn't offered
    // for sign-out like chrome, because its agent carries this install's id.
    EXPECT_EQ(tileIds(model.tiles(false)), QStringList({ "me:current", "chrome:kick", "oldMe:oldSameDevice" }));
    EXPECT_EQ(tileIds(model.tiles(true)), QStringList({ "phone:kick" }));
    EXPECT_EQ(model.staleRowText(), QStringLiteral("Sign-ins older than 30 days (1)"));
    const QVariantMap chrome = model.tiles(false).at(1).toMap();
    EXPECT_EQ(chrome.value("title").toString(), QStringLiteral("Windows · Chrome"));
    EXPECT_TRUE(chrome.value("subtitle").toString().startsWith(QStringLiteral("203.0.*.*\nSigned in: ")));
    EXPECT_EQ(chrome.value("lineCount").toInt(), 2);
    EXPECT_TRUE(model.kickOthersVisible());
    EXPECT_TRUE(model.kickOthersEnabled());
    EXPECT_TRUE(model.kickDelayNote());
    EXPECT_FALSE(model.unknownCurrentNote());
    EXPECT_EQ(model.onlineCountText(), QStringLiteral("3 / 3"));
    // Three devices online against a limit of three counts as at the limit, not only a number
    // above it.
    EXPECT_TRUE(model.onlineAtLimit());
    EXPECT_FALSE(model.staleExpanded());
    model.toggleStale();
    EXPECT_TRUE(model.staleExpanded());
}

TEST_F(LoginDevices, AnXBoardListWithoutDetailsReadsAsSessionsAndWarns)
{
    kind = QStringLiteral("xboard");
    // Neither a current flag nor an agent, so nothing tells the two sessions apart but their ids,
    // and the titles fall back to those.
    sessions = { session("12", std::nullopt, std::nullopt), session("13", std::nullopt, std::nullopt) };
    LoginDevicesPageModel model(deps());
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    const QVariantList tiles = model.tiles(false);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles.at(0).toMap().value("title").toString(), QStringLiteral("Session #12"));
    EXPECT_EQ(tileIds(tiles), QStringList({ "12:kick", "13:kick" }));
    EXPECT_TRUE(model.unknownCurrentNote());
    EXPECT_FALSE(model.kickDelayNote());
    // With no session known to be this device, "all others" can't be worked out, so the action is
    // hidden while single sign-outs stay available.
    EXPECT_FALSE(model.kickOthersVisible());
    EXPECT_FALSE(model.hasOnline());

    // Signing out an unflagged session warns that it may be this one.
    await(model.kickSession(QStringLiteral("12")));
    ASSERT_EQ(kickBodies.size(), 1);
    EXPECT_EQ(kickBodies.first(),
              QStringLiteral("That device will be signed out and will need to sign in again.\n\nThe panel doesn't "
                             "report device details, so this device can't be identified. If you sign out this "
                             "device, you'll be logged out."));
    // Without a configuration the unknown device is numbered too.
    kind.reset();
    // An agent made only of blanks is treated like a missing one, so the title is again the
    // session number.
    sessions = { session("14", std::nullopt, QStringLiteral("  ")) };
    await(model.load());
    EXPECT_EQ(model.tiles(false).at(0).toMap().value("title").toString(), QStringLiteral("Session #14"));
}

TEST_F(LoginDevices, AFailedFirstLoadShowsTheFailureViewAndALaterOneKeepsTheList)
{
    loadFails = true;
    LoginDevicesPageModel model(deps());
    ASSERT_TRUE(waitUntil([&] { return model.failure() != nullptr; }));
    // With no earlier data to fall back on, the page has neither a list nor an empty state, only
    // the failure, and no toast is added to it.
    EXPECT_FALSE(model.hasList());
    EXPECT_FALSE(model.empty());
    EXPECT_TRUE(toasts.isEmpty());

    loadFails = false;
    await(model.load());
    // A good load clears the earlier failure.
    EXPECT_EQ(model.failure(), nullptr);
    EXPECT_TRUE(model.hasList());

    loadFails = true;
    // The argument decides whether a failed reload is announced: false stays silent, true shows
    // the toast. Both leave the loaded list as it was.
    await(model.load(false));
    EXPECT_TRUE(toasts.isEmpty());
    await(model.load(true));
    EXPECT_EQ(toasts, QStringList({ "Refresh failed, showing previous data" }));
    EXPECT_EQ(kinds.last(), ToastKind::info);
    EXPECT_EQ(model.tiles(false).size(), 3);
    EXPECT_EQ(model.failure(), nullptr);
}

TEST_F(LoginDevices, SigningOutOneSession)
{
    refused = { QStringLiteral("oldMe") };
    removalThrows = { QStringLiteral("phone") };
    LoginDevicesPageModel model(deps());
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));

    // The current session is never asked about; a "no" sends nothing.
    await(model.kickSession(QStringLiteral("me")));
    // A decline and a dismissal are tried in turn on chrome. Both ask, which gives the two bodies
    // counted below; the earlier call for me added none.
    kickAnswer = false;
    await(model.kickSession(QStringLiteral("chrome")));
    kickAnswer.reset();
    await(model.kickSession(QStringLiteral("chrome")));
    EXPECT_EQ(kickBodies.size(), 2);
    EXPECT_TRUE(removals.isEmpty());

    kickAnswer = true;
    auto running = model.kickSession(QStringLiteral("chrome"));
    // Checked before awaiting: the call has already run up to the pause in removeSession, so the
    // tile must show busy at this point.
    EXPECT_EQ(tileIds(model.tiles(false)).at(1), QStringLiteral("chrome:busy"));
    await(std::move(running));
    EXPECT_EQ(toasts.last(), QStringLiteral("Device signed out"));
    // The tile is dropped from the model's own list without asking the panel again, which the load
    // count at the end confirms.
    EXPECT_EQ(tileIds(model.tiles(false)), QStringList({ "me:current", "oldMe:oldSameDevice" }));

    await(model.kickSession(QStringLiteral("oldMe")));
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to sign out the device"));
    EXPECT_EQ(kinds.last(), ToastKind::error);
    // After a refusal the session stays listed and its busy mark is gone, so it can be tried
    // again.
    EXPECT_EQ(tileIds(model.tiles(false)), QStringList({ "me:current", "oldMe:oldSameDevice" }));

    await(model.kickSession(QStringLiteral("phone")));
    // The panel's reason follows; any other failure's does not.
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to sign out the device: session locked"));
    // The model knows only what it last loaded, so the new session needs a reload before it can be
    // signed out. The double doesn't remove anything from sessions, so chrome is back after this
    // load too.
    sessions.append(session("crash", false, kChrome));
    await(model.load());
    await(model.kickSession(QStringLiteral("crash")));
    EXPECT_EQ(toasts.last(), QStringLiteral("Failed to sign out the device"));
    // One load from the constructor and the explicit one above; none of the single sign-outs
    // reloads the list.
    EXPECT_EQ(loads, 2);
}

TEST_F(LoginDevices, SigningOutAllOthersRunsInBatchesAndReportsOnce)
{
    // This device, its older sign-in (kept) and seven other devices.
    sessions = { session("me", true, kOwnAgent), session("oldMe", false, kOwnAgent) };
    // d7 has no agent at all, yet it still counts as another device because its current flag is
    // false.
    for (int i = 1; i <= 7; ++i)
        sessions.append(session(QStringLiteral("d%1").arg(i), false, i == 7 ? std::nullopt : std::optional(kChrome)));
    refused = { QStringLiteral("d2") };
    removalThrows = { QStringLiteral("d6") };
    kickAllAnswer = { true, true };
    LoginDevicesPageModel model(deps());
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));

    // Left unawaited so the checks below see the run halfway, with its first removals still
    // pending.
    auto running = model.runKickOthers();
    EXPECT_TRUE(model.kickingOthers());
    EXPECT_FALSE(model.kickOthersEnabled());
    // Blocked while it runs: a second run, a single sign-out, a pull.
    await(model.runKickOthers());
    await(model.kickSession(QStringLiteral("d1")));
    model.pullRefresh();
    EXPECT_EQ(kickAllAsked, 1);
    EXPECT_TRUE(kickBodies.isEmpty());
    EXPECT_EQ(tileIds(model.tiles(false)).at(2), QStringLiteral("d1:busy"));
    await(std::move(running));

    // Sent in list order, without me or oldMe. A refusal at d2 and an exception at d6 don't stop
    // the ones after them.
    EXPECT_EQ(removals, QStringList({ "d1", "d2", "d3", "d4", "d5", "d6", "d7" }));
    // Seven removals go out as five and then two; without batching the peak would be 7.
    EXPECT_EQ(most, 5);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(refreshes, 1);
    // Of 7 removals, d2 was refused and d6 threw, which leaves 5 signed out and 2 failed. The
    // reset went through, but any failed removal is enough to make the toast an error.
    EXPECT_EQ(toasts.last(),
              QStringLiteral("Signed out 5, 2 failed\nSubscription reset. Updating nodes on this device"));
    EXPECT_EQ(kinds.last(), ToastKind::error);
    EXPECT_FALSE(model.kickingOthers());
    // The constructor's load plus one reload after the run. The blocked pull would have made it
    // three.
    EXPECT_EQ(loads, 2);
}

TEST_F(LoginDevices, SigningOutAllOthersOutcomes)
{
    // One row of the table: the panel's list and the two answers go in, and the single toast, its
    // kind and the number of removals are expected out.
    struct Case {
        const char* name;
        QList<ActiveSession> list;
        KickOthersAnswer answer;
        bool resetAnswers;
        QString toast;
        ToastKind kind;
        int removals;
    };
    // Both sessions belong to this install, so nothing is left to remove and the run still ends in
    // a success toast that counts 0.
    const QList<ActiveSession> onlyOwn { session("me", true, kOwnAgent), session("oldMe", false, kOwnAgent) };
    const QList<ActiveSession> two { session("me", true, kOwnAgent), session("a", false, kChrome),
                                     session("b", false, std::nullopt) };
    for (const auto& c : std::initializer_list<Case> {
             { "only this install", onlyOwn, { true, false }, true, "Signed out 0 devices", ToastKind::success, 0 },
             { "reset refused",
               two,
               { true, true },
               false,
               "Signed out 2 devices\nFailed to reset subscription",
               ToastKind::error,
               2 },
             { "all done", two, { true, false }, true, "Signed out 2 devices", ToastKind::success, 2 },
         }) {
        // The fields are shared by every model in this test, so each case sets its inputs and
        // clears what the one before recorded. kickAllAsked isn't cleared, which is why later
        // checks compare it with a saved value.
        sessions = c.list;
        kickAllAnswer = c.answer;
        resetAnswers = c.resetAnswers;
        removals.clear();
        toasts.clear();
        kinds.clear();
        LoginDevicesPageModel model(deps());
        ASSERT_TRUE(waitUntil([&] { return !model.loading(); })) << c.name;
        await(model.runKickOthers());
        EXPECT_EQ(removals.size(), c.removals) << c.name;
        EXPECT_EQ(toasts, QStringList({ c.toast })) << c.name;
        EXPECT_EQ(kinds, QList<ToastKind>({ c.kind })) << c.name;
    }

    // Refused or dismissed: nothing sent, no flag left. Unknown flags: no question.
    sessions = two;
    kickAllAnswer = { false, true };
    removals.clear();
    toasts.clear();
    LoginDevicesPageModel refusedModel(deps());
    ASSERT_TRUE(waitUntil([&] { return !refusedModel.loading(); }));
    await(refusedModel.runKickOthers());
    EXPECT_TRUE(removals.isEmpty());
    EXPECT_FALSE(refusedModel.kickingOthers());

    // The client never gets ready: the flag clears, no toast, the error goes to the caller.
    kickAllAnswer = { true, false };
    const int asked = kickAllAsked;
    notReady = true;
    // The question count still goes up by one, so the user is asked before the client is checked
    // for readiness. The flag must clear on this path too, or the page would stay blocked.
    EXPECT_THROW(await(refusedModel.runKickOthers()), std::runtime_error);
    EXPECT_EQ(kickAllAsked, asked + 1);
    EXPECT_FALSE(refusedModel.kickingOthers());
    EXPECT_TRUE(toasts.isEmpty());
    // Unlike runKickOthers(), this call hands back no task to await, so the test waits for both
    // the second question and the cleared flag. The same error must not escape here.
    refusedModel.kickOthers();
    ASSERT_TRUE(waitUntil([&] { return kickAllAsked == asked + 2 && !refusedModel.kickingOthers(); }));
    notReady = false;

    // One session without a flag is enough to withhold the action, even though this device is
    // known: x might be another sign-in whose state the panel didn't report.
    sessions = { session("me", true, kOwnAgent), session("x", std::nullopt, kChrome) };
    LoginDevicesPageModel unknown(deps());
    ASSERT_TRUE(waitUntil([&] { return !unknown.loading(); }));
    const int before = kickAllAsked;
    await(unknown.runKickOthers());
    EXPECT_EQ(kickAllAsked, before);
    EXPECT_TRUE(unknown.kickOthersVisible() == false);
}

class LoginDevicesView : public LoginDevices {
protected:
    // Sets language, skin and theme before the page is loaded; the base fixture's TearDown puts
    // all three back.
    void look(const char* language, bool dark)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // False both for a missing item and for a hidden one, so a negative check accepts either.
    // Where an item must exist, tests use find() directly.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }
};

TEST_F(LoginDevicesView, AListThatArrivesAfterThePageIsUpFillsEveryPart)
{
    look("en", false);
    // Without a limit the count is shown alone, as "2" and not "2 / 3".
    online = boardsdk::OnlineDevices { 2, std::nullopt };
    // Must be set before the model is built, because the constructor already starts the load that
    // waits on it.
    loadGate = Completer<bool>::create();
    LoginDevicesPageModel model(deps());
    // Declared after the model, so it runs first at scope end and takes the view down while the
    // model it is bound to still exists. The later tests rely on the same order.
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("LoginDevicesPage { model: pageModel }", QSize(390, 760)));
    EXPECT_TRUE(shown("devices-loading"));
    // The page is already up with its loading state, so everything checked from here on has to
    // appear through change signals and not through the first binding.
    loadGate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    settle(50);
    EXPECT_FALSE(shown("devices-loading"));
    ASSERT_TRUE(find("devices-online-count"));
    EXPECT_EQ(find("devices-online-count")->property("text").toString(), QStringLiteral("2"));
    ASSERT_TRUE(find("devices-stale-row"));
    EXPECT_TRUE(shown("devices-tile-chrome"));
}

TEST_F(LoginDevicesView, APanelListingThousandsOfSessionsGetsABoundedPage)
{
    // 5,000 sessions, well within an answer's size, held the window for
    // minutes while every tile was laid out.
    look("en", false);
    sessions = { session("me", true, kOwnAgent, kNow.addSecs(-60)) };
    // All signed in a day ago, so none is folded away as stale, and with this device the main list
    // would hold 3001 entries without a cap.
    for (int i = 0; i < 3000; ++i)
        sessions.append(session(QString::number(i), false, QStringLiteral("Tool/%1").arg(i), kNow.addDays(-1)));
    LoginDevicesPageModel model(deps());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &model);
    ASSERT_TRUE(load("LoginDevicesPage { model: pageModel }", QSize(390, 760)));
    ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
    settle(50);
    const QVariantList tiles = model.tiles(false);
    EXPECT_EQ(tiles.size(), LoginDevicesPageModel::kMaxListedSessions);
    // The cap must not cost the page its most important entry: this device is still listed, and
    // first.
    EXPECT_EQ(tileIds(tiles).first(), QStringLiteral("me:current"));
    EXPECT_TRUE(shown("devices-tile-me"));
}

TEST_F(LoginDevicesView, EveryStateInBothThemesAndLanguages)
{
    struct Look {
        const char* language;
        bool dark;
        const char* suffix;
    };
    // Returns a bool instead of asserting, because a fatal gtest assertion can't be used in a
    // function that returns a value. The caller asserts and adds the name of the look.
    const auto show = [this](LoginDevicesPageModel& model) {
        expose(QStringLiteral("pageModel"), &model);
        return load("LoginDevicesPage { model: pageModel }", QSize(390, 760)) != nullptr;
    };
    // Each look goes through five page states and two dialogs, so the four looks give 28 grabs.
    // The suffix keeps their names apart.
    for (const auto& l : std::initializer_list<Look> { { "en", false, "en_light" },
                                                       { "en", true, "en_dark" },
                                                       { "zh_CN", false, "zh_light" },
                                                       { "zh_CN", true, "zh_dark" } }) {
        look(l.language, l.dark);
        const QString suffix = QString::fromLatin1(l.suffix);
        kind = QStringLiteral("V2Board");
        {
            sessions = v2boardList();
            sessions[1].lastSeenAt = DateTime::fromQDateTime(kNow.addSecs(-30));
            online = boardsdk::OnlineDevices { 2, 3 };
            LoginDevicesPageModel model(deps());
            ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
            // Opens the folded part before the page loads, so the phone's tile is visible in the
            // check and in the grab.
            model.toggleStale();
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(show(model)) << l.suffix;
            EXPECT_TRUE(shown("devices-online-card"));
            EXPECT_TRUE(shown("devices-kick-others"));
            EXPECT_TRUE(shown("devices-stale-row"));
            EXPECT_TRUE(shown("devices-tile-me"));
            EXPECT_TRUE(shown("devices-tile-phone"));
            settle(200);
            grab(QStringLiteral("login_devices_list_") + suffix);
        }
        {
            // A kick-all running: every tile but this device's spins.
            sessions = v2boardList();
            online.reset();
            kickAllAnswer = { true, false };
            auto d = deps();
            auto gate = Completer<bool>::create();
            // Every removal waits on the same gate, so the run stays in its busy state for as long
            // as the grab needs. The lambda holds its own share of the gate.
            d.removeSession = [gate](QString) -> QCoro::Task<bool> { co_return co_await gate->future(); };
            LoginDevicesPageModel model(std::move(d));
            ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(show(model)) << l.suffix;
            model.kickOthers();
            ASSERT_TRUE(waitUntil([&] { return model.kickingOthers(); }));
            settle(200);
            grab(QStringLiteral("login_devices_kicking_") + suffix);
            // The run has to be released and its reload finished before this block ends, so that
            // no sign-out is still pending when the model is destroyed.
            gate->complete(true);
            ASSERT_TRUE(waitUntil([&] { return !model.kickingOthers() && !model.loading(); }));
        }
        {
            kind = QStringLiteral("xboard");
            sessions = { session("12", std::nullopt, std::nullopt), session("13", std::nullopt, std::nullopt) };
            LoginDevicesPageModel model(deps());
            ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(show(model)) << l.suffix;
            EXPECT_TRUE(shown("devices-unknown-note"));
            EXPECT_FALSE(shown("devices-kick-others"));
            EXPECT_FALSE(shown("devices-tile-current"));
            settle(100);
            grab(QStringLiteral("login_devices_xboard_") + suffix);
            kind = QStringLiteral("V2Board");
        }
        {
            sessions = {};
            LoginDevicesPageModel model(deps());
            ASSERT_TRUE(waitUntil([&] { return !model.loading(); }));
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(show(model)) << l.suffix;
            EXPECT_TRUE(shown("devices-empty"));
            EXPECT_FALSE(shown("devices-kick-others"));
            settle(100);
            grab(QStringLiteral("login_devices_empty_") + suffix);
        }
        {
            // sessions is still empty from the block above, so this also checks that a failed load
            // isn't shown as an empty list. The flag is cleared at the end, or the next look would
            // start with a failure.
            loadFails = true;
            LoginDevicesPageModel model(deps());
            ASSERT_TRUE(waitUntil([&] { return model.failure() != nullptr; }));
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(show(model)) << l.suffix;
            EXPECT_TRUE(shown("load-failed-retry"));
            EXPECT_FALSE(shown("devices-empty"));
            settle(100);
            grab(QStringLiteral("login_devices_failed_") + suffix);
            loadFails = false;
        }
        // Looks the text up at the time of the call, so the dialogs get the language set by look()
        // for this round.
        const auto t = [](const char* key) { return appLocalizations().text(QString::fromLatin1(key)); };
        for (const bool kickAll : { false, true }) {
            // The last argument decides whether the dialog offers the reset choice; the single
            // sign-out goes without it.
            LoginDevicesDialogModel dialog(kickAll ? t("mineKickOthers") : t("mineSessionKickConfirmTitle"),
                                           kickAll ? t("mineKickOthersConfirmBody") : t("mineSessionKickConfirmBody"),
                                           kickAll ? t("mineKickOthers") : t("mineSessionKick"), kickAll);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            expose(QStringLiteral("dialogModel"), &dialog);
            // The half-transparent black behind the dialog stands in for the dimmed page it would
            // normally cover.
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); LoginDevicesDialog { anchors.fill: "
                             "parent; model: dialogModel } }",
                             QSize(390, 760)));
            EXPECT_EQ(shown("devices-dialog-reset"), kickAll);
            if (kickAll) {
                // Tapped before the grab, so the picture of the sign-out for all others shows the
                // reset already chosen.
                tap(find("devices-dialog-reset"));
                EXPECT_TRUE(dialog.resetChosen());
            }
            settle(100);
            grab(QString::fromLatin1(kickAll ? "login_devices_dialog_kick_all_" : "login_devices_dialog_kick_")
                 + suffix);
        }
    }
}

} // namespace
} // namespace kestivo::test
