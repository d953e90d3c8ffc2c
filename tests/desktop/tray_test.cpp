/*
 * Runs the tray against a controller that records its calls and a backend without a real icon, and
 * reads the menu back as plain text. A state goes in through update(); the rules come from a
 * coroutine, so the first node name appears only after the event loop has turned. Clicks on menu
 * items travel the other way and reach the controller later, not within the click. Delay tests are
 * held open by a completer, which lets a test change the state while an answer is still due. A
 * last test covers TrayManager, which calls for an update only when the state has changed.
 */
#include "desktop/tray.h"

#include "common/async/completer.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Most calls go into one list, so their order across different actions can be checked; the delay
// results are kept apart with their values.
struct RecordedController : TrayController {
    QStringList calls;
    QList<Delay> delays;
    void showWindow() override { calls.append("show"); }
    void offerHelperUpgradeIfNeeded() override { calls.append("offer"); }
    void updateStart() override { calls.append("start"); }
    void changeMode(Mode mode) override { calls.append("mode " + enumName(mode)); }
    void updateTun() override { calls.append("tun"); }
    void updateSystemProxy() override { calls.append("proxy"); }
    void updateAutoLaunch() override { calls.append("autoLaunch"); }
    void handleExit() override { calls.append("exit"); }
    QString getRealTestUrl() override { return "http://test.example/gen_204"; }
    void setDelay(const Delay& delay) override { delays.append(delay); }
};

struct FakeBackend : TrayBackend {
    // Set to false to play a desktop on which no tray icon can be made.
    bool canCreate = true;
    std::function<void()> onClick;
    // Not owned here: the fake only keeps the pointer it was given.
    QMenu* menu = nullptr;
    bool ensureIcon(std::function<void()> click) override
    {
        onClick = click;
        return canCreate;
    }
    void setIcon(const QIcon&) override { }
    void setToolTip(const QString&) override { }
    void setMenu(QMenu* m) override { menu = m; }
};

// Passing nullopt as "now" describes a group that has not chosen a member yet.
Group group(const QString& name, GroupType type, QList<Proxy> all, std::optional<QString> now)
{
    Group g;
    g.name = name;
    g.type = type;
    g.all = all;
    g.now = now;
    return g;
}

// From the MATCH rule the way is Proxy, then A&B; from GLOBAL it is GLOBAL, Proxy, A&B. The
// ampersand is there on purpose, since Qt treats a single one in a menu text as a shortcut mark.
// The locale is fixed because the tests compare the English texts.
TrayState connectedState(Mode mode = Mode::rule)
{
    TrayState state;
    state.isStart = true;
    state.mode = mode;
    state.port = 7890;
    state.locale = "en";
    state.groups = { group("GLOBAL", GroupType::Selector, { { "Proxy", "Selector", {} } }, "Proxy"),
                     group("Proxy", GroupType::Selector, { { "A&B", "Trojan", {} }, { "Auto", "Smart", {} } }, "A&B"),
                     group("Auto", GroupType::Smart, { { "A&B", "Trojan", {} } }, std::nullopt) };
    return state;
}

struct TrayFixture : ::testing::Test {
    RecordedController controller;
    // The tray takes ownership in the constructor below; this pointer is valid only as long as the
    // tray is.
    FakeBackend* backend = new FakeBackend();
    QList<ClashRule> rules { { "DOMAIN", "DIRECT" }, { "MATCH", "Proxy" } };
    // Must be set before a connectivity test is triggered, because getDelay uses it without a
    // check.
    std::shared_ptr<Completer<Delay>> delayAnswer;
    QStringList copied;
    QStringList issues;
    // Declared last and so destroyed first, while the controller and the lists its callbacks write
    // to still exist.
    std::unique_ptr<Tray> tray;

    TrayFixture()
    {
        Tray::Services services {
            .controller = controller,
            .getRules = [this]() -> QCoro::Task<QList<ClashRule>> { co_return rules; },
            .getDelay = [this](QString url, QString name, int timeoutMs) -> QCoro::Task<Delay> {
                // Noted before the wait, so a test can see that a request is under way while its
                // answer is still held back.
                controller.calls.append(QString("delay %1 %2 %3").arg(url, name).arg(timeoutMs));
                co_return co_await delayAnswer->future();
            },
            .reportIssue = [this](const QString& type, const QString& detail) { issues.append(type + "/" + detail); },
            .copyText = [this](const QString& text) { copied.append(text); },
        };
        tray = std::make_unique<Tray>(std::unique_ptr<TrayBackend>(backend), services);
    }

    // Separators become "-" and checked items get " [x]", so one list comparison covers order,
    // wording and marks.
    QStringList texts() const
    {
        QStringList all;
        for (const QAction* action : tray->menu()->actions())
            all.append(action->isSeparator() ? "-" : action->text() + (action->isChecked() ? " [x]" : ""));
        return all;
    }
    // Matches by prefix because some labels grow, such as "Connectivity Test: 123 ms". It returns
    // null when nothing matches, and the callers use the result unchecked, so the item must be in
    // the current menu.
    QAction* find(const QString& prefix) const
    {
        for (QAction* action : tray->menu()->actions()) {
            if (action->text().startsWith(prefix))
                return action;
        }
        return nullptr;
    }
    // Saves a picture of the menu for a person to look at; no test compares it with anything.
    void grab(const QString& name) const
    {
        const QString dir = QString(KESTIVO_BIN_DIR) + "/../screens";
        QDir().mkpath(dir);
        tray->menu()->grab().save(dir + "/" + name + ".png");
    }
};

TEST_F(TrayFixture, MenusForConnectedAndDisconnected)
{
    tray->update(connectedState());
    // Waits for the rules to arrive. The doubled ampersand is how Qt shows a single one.
    ASSERT_TRUE(waitUntil([&] { return texts().value(0) == "Connected: A&&B"; })) << texts().join(", ").toStdString();
    EXPECT_EQ(texts(),
              (QStringList { "Connected: A&&B", "↓ 0 B/s    ↑ 0 B/s", "Connectivity Test", "-", "Show", "Stop", "-",
                             "Rule [x]", "Global", "Direct", "-", "TUN", "System proxy", "-", "Auto launch",
                             "Copying environment variables", "-", "Exit" }))
        << texts().join(", ").toStdString();
    grab("tray-connected-node-a-and-b");
    tray->updateTraffic(Traffic(2048, 1536 * 1024));
    // The first argument is the upload and the second the download: 2048 bytes are 2 KB, and 1536
    // * 1024 bytes are 1.5 MB.
    EXPECT_EQ(texts().value(1), "↓ 1.5 MB/s    ↑ 2 KB/s");

    TrayState off = connectedState();
    off.isStart = false;
    tray->update(off);
    EXPECT_EQ(texts(),
              (QStringList { "Disconnected", "-", "Show", "Start", "-", "Rule [x]", "Global", "Direct", "-",
                             "Auto launch", "Copying environment variables", "-", "Exit" }))
        << texts().join(", ").toStdString();
    grab("tray-disconnected");
    // One build for each layout, connected and disconnected; the traffic update in between changed
    // its item in place.
    EXPECT_EQ(tray->rebuildCount(), 2);
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(TrayFixture, InPlaceUpdatesAndMarksFollowTheState)
{
    TrayState state = connectedState();
    tray->update(state);
    // A guarded pointer turns null when the menu is destroyed, so it can prove both that the menu
    // is kept now and that it is freed at the end.
    QPointer<QMenu> first = tray->menu();
    state.mode = Mode::global;
    state.tunEnable = true;
    tray->update(state);
    EXPECT_EQ(tray->rebuildCount(), 1) << "mode and switches change items in place";
    EXPECT_EQ(tray->menu(), first);
    EXPECT_TRUE(find("Global")->isChecked());
    EXPECT_FALSE(find("Rule")->isChecked());
    EXPECT_TRUE(find("TUN")->isChecked());
    EXPECT_EQ(texts().value(0), "Connected: A&&B") << "global starts at GLOBAL -> Proxy -> A&B";

    state.mode = Mode::direct;
    tray->update(state);
    EXPECT_EQ(texts().value(0), "Connected: Direct");

    // A click shows the old mark until the state changes; the action runs later.
    find("System proxy")->trigger();
    // Qt flips a checkable item on a click, so the tray has to set the mark back. The mark shows
    // the state, and the state has not changed yet.
    EXPECT_FALSE(find("System proxy")->isChecked());
    ASSERT_TRUE(waitUntil([&] { return controller.calls.contains("proxy"); }));
    find("Rule")->trigger();
    ASSERT_TRUE(waitUntil([&] { return controller.calls.contains("mode rule"); }));
    EXPECT_FALSE(find("Rule")->isChecked());

    find("Copying")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !copied.isEmpty(); }));
    EXPECT_EQ(copied, QStringList { "export all_proxy=http://127.0.0.1:7890" });

    backend->onClick();
    // A click on the icon reaches the controller at once, unlike the menu items, and the window is
    // shown before the helper upgrade is offered.
    EXPECT_EQ(controller.calls.mid(controller.calls.size() - 2), (QStringList { "show", "offer" }));

    state.locale = "zh_CN";
    tray->update(state);
    EXPECT_EQ(tray->rebuildCount(), 2) << "a new language builds a new menu";
    // The old menu does not go at once but while the event loop runs, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "the old menu is freed";
}

TEST_F(TrayFixture, NodeNamesFollowSelections)
{
    // MATCH -> Proxy, which selects the smart group Auto that has chosen nothing.
    TrayState state = connectedState();
    // The selection map wins over the group's own "now", which is still A&B. Auto has no choice to
    // follow, so its own name is shown.
    state.selectedMap.insert("Proxy", "Auto");
    tray->update(state);
    ASSERT_TRUE(waitUntil([&] { return texts().value(0) == "Connected: Auto"; })) << texts().value(0).toStdString();

    // A loop between two groups: no node after 16 hops.
    const QList<Group> loop { group("X", GroupType::Selector, { { "Y", "Selector", {} } }, "Y"),
                              group("Y", GroupType::Selector, { { "X", "Selector", {} } }, "X") };
    // X leads to Y and Y back to X; without a limit on the hops this call would never return.
    EXPECT_EQ(Tray::trayNodeName(loop, {}, Mode::rule, QString("X")), std::nullopt);
    EXPECT_EQ(Tray::trayNodeName(loop, {}, Mode::direct, QString("X")), std::nullopt);
    EXPECT_EQ(Tray::trayNodeName({}, {}, Mode::rule, QString("X")), std::nullopt);
    // With no MATCH target the search starts at GLOBAL, which leads through Proxy to A&B.
    EXPECT_EQ(Tray::trayNodeName(state.groups, {}, Mode::rule, std::nullopt), QString("A&B")) << "falls back to GLOBAL";
}

TEST_F(TrayFixture, ConnectivityTestAndLateAnswers)
{
    tray->update(connectedState());
    ASSERT_TRUE(waitUntil([&] { return texts().value(0) == "Connected: A&&B"; }));
    delayAnswer = Completer<Delay>::create();
    find("Connectivity Test")->trigger();
    ASSERT_TRUE(waitUntil([&] { return texts().value(2) == "Connectivity Test: testing…"; }))
        << texts().value(2).toStdString();
    // The request carries the real node name with its single ampersand, not the doubled form of
    // the menu text, and a timeout of 5000 ms.
    EXPECT_TRUE(controller.calls.contains("delay http://test.example/gen_204 A&B 5000"));
    delayAnswer->complete(Delay { "A&B", "http://test.example/gen_204", 123 });
    ASSERT_TRUE(waitUntil([&] { return texts().value(2) == "Connectivity Test: 123 ms"; }));
    // The result goes to the controller as well as into the menu.
    ASSERT_EQ(controller.delays.size(), 1);

    // Kept across in-place updates; a disconnect drops a test still running.
    tray->update(connectedState(Mode::global));
    EXPECT_EQ(texts().value(2), "Connectivity Test: 123 ms");
    // The first completer has already answered; a new one is needed to hold the second test open.
    delayAnswer = Completer<Delay>::create();
    find("Connectivity Test")->trigger();
    // Makes sure the second request is really waiting before the disconnect; otherwise no late
    // answer would be tested.
    ASSERT_TRUE(waitUntil([&] { return controller.calls.filter("delay").size() == 2; }));
    TrayState off = connectedState();
    off.isStart = false;
    tray->update(off);
    delayAnswer->complete(Delay { "A&B", "u", -1 });
    spin(50ms);
    tray->update(connectedState());
    // The plain label shows two things: the late answer was dropped, and the earlier 123 ms did
    // not survive the disconnect either.
    EXPECT_EQ(texts().value(2), "Connectivity Test") << "no result left behind";
}

TEST_F(TrayFixture, FailureKeepsTheTrayAndIsReportedOnce)
{
    LogCapture logs;
    backend->canCreate = false;
    tray->update(connectedState());
    // The second state differs in its mode, and the tray tries again: the failure is logged both
    // times, but only the first becomes an issue. The detail is the type of the exception, not its
    // text.
    tray->update(connectedState(Mode::global));
    EXPECT_EQ(logs.count("[tray] 更新失败: TrayIcon.create 返回 null"), 2);
    EXPECT_EQ(issues, QStringList { "tray_update_failed/std::runtime_error" });
    EXPECT_EQ(tray->menu(), nullptr);
}

} // namespace

#include "desktop/tray_manager.h"

namespace {

// The first state delivered counts as the starting point and causes no update, and an equal one
// causes none either. Only the change of mode calls the callback.
TEST(TrayManager, OnlyAChangedStateUpdatesTheTray)
{
    int updates = 0;
    TrayManager manager([&] { ++updates; });
    manager.deliver(connectedState());
    manager.deliver(connectedState());
    EXPECT_EQ(updates, 0);
    manager.deliver(connectedState(Mode::global));
    EXPECT_EQ(updates, 1);
}

} // namespace
