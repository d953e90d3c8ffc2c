// The custom rules, connections and logs pages built offscreen with their
// real view models under the shipped skin, in light and dark, grabbed for
// review; any QML warning fails.

#include "views/tools/add_rule_dialog_model.h"
#include "views/tools/connections_model.h"
#include "views/tools/logs_model.h"
#include "views/tools/override_profile_model.h"

#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/press_catcher.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/tools/tool_page_deps_fixture.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Shows each page with a real model in an offscreen scene and grabs pictures at chosen moments.
// Time-driven models take the manual scheduler, while settle() gives the scene time to finish
// loading and animating.
class ToolPages : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        // Pins the skin so that the pictures do not depend on the platform the test runs on. The
        // theme needs the refresh to pick the change up.
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->refresh();
    }

    // Grabs the current scene in light and then in dark, and goes back to light at the end. Later
    // single grabs named "-light" count on that.
    void grabBoth(const QString& name)
    {
        settle(300);
        grab(name + "-light");
        Theme::instance()->setDark(true);
        Theme::instance()->refresh();
        settle(300);
        grab(name + "-dark");
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
    }

    /// Kept until the page is gone (the fixture's tear-down closes it).
    template <typename T> T& keep(std::unique_ptr<T> model)
    {
        // The reference is taken before release() empties the pointer. It stays valid when the
        // vector grows, because only the owning pointers move and not the models.
        T& kept = *model;
        models.push_back(std::unique_ptr<QObject>(model.release()));
        return kept;
    }

    // Declared before models, so it is destroyed after them and the models' scheduler pointer
    // stays valid to the end.
    ManualScheduler scheduler;
    std::vector<std::unique_ptr<QObject>> models;
    // What the connections stub returns on each fetch; a test changes it between fetches to play a
    // change in the core.
    std::optional<QList<Connection>> answer;
};

TEST_F(ToolPages, CustomRules)
{
    Profile profile;
    profile.id = "p1";
    // Texts of different length and script, among them long ones without spaces, to show how rows
    // wrap.
    profile.overrideData.rule.addedRules = {
        Rule { "a", "DOMAIN-SUFFIX,ads.example.com,REJECT" },
        Rule { "b", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve" },
        Rule { "c", "PROCESS-NAME,一个很长的中文进程名称用来检查换行是否正常显示.exe,DIRECT" },
        Rule { "d", "AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-KEYWORD,very-long-keyword-that-wraps-twice)),REJECT" },
    };
    holders->get(profilesProvider).setProfile(profile);
    OverrideProfileDeps deps = quietOverrideProfileDeps(*holders);
    deps.readProfileConfig = [](QString) -> QCoro::Task<Json> { co_return Json::object(); };
    deps.scheduler = &scheduler;
    auto& model = keep(std::make_unique<OverrideProfileModel>(deps, "p1"));
    expose("pageModel", &model);
    ASSERT_TRUE(load("OverrideProfileView { model: pageModel }"));
    // The scheduler has not moved yet, so the 300 ms load delay still runs and the page shows its
    // loading state.
    grab("custom-rules-loading");
    scheduler.advance(300ms);
    settle(100);
    ASSERT_TRUE(model.loaded());
    // One selected row, so that the pictures also show the selection.
    model.toggle(1);
    grabBoth("custom-rules");

    auto& emptyModel = keep(std::make_unique<OverrideProfileModel>(deps, "p1"));
    Profile bare;
    bare.id = "p1";
    // Override mode with an empty rule list is the state in which the page offers to fetch the
    // profile's own rules. The profile is replaced before the second page loads, so that page
    // reads this one.
    bare.overrideData.rule.type = OverrideRuleType::override;
    holders->get(profilesProvider).setProfile(bare);
    expose("pageModel", &emptyModel);
    ASSERT_TRUE(load("OverrideProfileView { model: pageModel }"));
    scheduler.advance(300ms);
    settle(400);
    ASSERT_TRUE(find("rules-get-origin")->isVisible());
    grab("custom-rules-override-empty-light");
}

// Builds a connection that started age seconds ago; the id doubles as the host name. The start is
// relative to now, so the shown duration stays about the same from run to run: 3 * 3600 + 125 is 3
// h 2 min 5 s.
Connection connection(const QString& id, int age, QStringList chains, const QString& process)
{
    Connection c;
    c.id = id;
    // 1536 bytes are 1.5 KiB and 7340032 bytes are 7 MiB, so the two amounts call for different
    // units.
    c.upload = 1536;
    c.download = 7340032;
    c.start = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(-age));
    c.metadata.network = "tcp";
    c.metadata.host = id;
    c.metadata.destinationIP = "93.184.216.34";
    c.metadata.destinationPort = "443";
    c.metadata.process = process;
    c.chains = std::move(chains);
    return c;
}

TEST_F(ToolPages, Connections)
{
    ConnectionsDeps deps = quietConnectionsDeps(*holders);
    answer = QList<Connection> {
        connection("www.example.com", 42, { "香港 01", "Proxy" }, "firefox"),
        connection("api.very-long-subdomain-name-for-elision.example.org", 187, { "DIRECT" }, ""),
        connection("mail.example.net", 3 * 3600 + 125, { "日本 东京 02", "Auto", "Proxy" }, "thunderbird"),
    };
    // Captures this and not the list, so a later change of answer reaches the next fetch.
    deps.fetch = [this]() -> QCoro::Task<std::optional<QList<Connection>>> {
        co_return std::optional<QList<Connection>>(answer);
    };
    deps.scheduler = &scheduler;
    auto& model = keep(std::make_unique<ConnectionsModel>(deps));
    expose("pageModel", &model);
    ASSERT_TRUE(load("ConnectionsView { model: pageModel }"));
    settle(100);
    // The scheduler has not been advanced, so the first fetch must not wait for the polling
    // interval.
    ASSERT_FALSE(model.loading());
    grabBoth("connections");

    // An empty list and not nullopt: the fetch succeeds and reports that no connection is left.
    // The next poll comes one second later on the scheduler.
    answer = QList<Connection>();
    scheduler.advance(1s);
    settle(100);
    grab("connections-active-empty-light");
    // Taken after the three connections have left the answer, so this segment is grabbed with them
    // already closed.
    model.setSegment(1);
    grab("connections-recent-light");
}

TEST_F(ToolPages, Logs)
{
    holders->get(patchClashConfigProvider).updateState([](const ClashConfig& current) {
        return current.copyWith([](ClashConfig& c) { c.logLevel = LogLevel::debug; });
    });
    LogsDeps deps = quietLogsDeps(*holders);
    // Made before any log line exists, for the picture of the empty page.
    auto& emptyModel = keep(std::make_unique<LogsModel>(deps));
    expose("pageModel", &emptyModel);
    ASSERT_TRUE(load("LogsView { model: pageModel }"));
    grab("logs-empty-light");

    const QList<std::pair<LogLevel, QString>> lines = {
        { LogLevel::info, "[TCP] 127.0.0.1:52114 --> www.example.com:443 match DomainSuffix(example.com) using Proxy" },
        { LogLevel::warning, "dns resolve 超时: 一个很长的中文日志行，用来检查换行和字体是否正常显示在页面上" },
        { LogLevel::error, "dial tcp 10.0.0.1:443: connect: connection refused" },
        { LogLevel::app, "core started" },
    };
    for (const auto& [level, payload] : lines) {
        Log log;
        log.logLevel = level;
        log.payload = payload;
        holders->get(logsProvider).add(log);
    }
    auto& model = keep(std::make_unique<LogsModel>(deps));
    expose("pageModel", &model);
    ASSERT_TRUE(load("LogsView { model: pageModel }"));
    grabBoth("logs");

    // Many lines: the newest stays in view at the top while the list is
    // left there, and a list scrolled away stays put.
    QQuickItem* list = find("logs-list");
    ASSERT_TRUE(list);
    // Compares with originY and not with 0, since a Qt list view may shift its origin when rows
    // are inserted above.
    const auto atTop = [list] { return list->property("contentY").toDouble() == list->property("originY").toDouble(); };
    for (int i = 0; i < 40; ++i) {
        Log log;
        log.payload = QStringLiteral("line %1").arg(i);
        holders->get(logsProvider).add(log);
    }
    // The 4 lines from above plus these 40. The model takes new lines up with a delay, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 44; }));
    settle(400);
    EXPECT_TRUE(atTop()) << list->property("contentY").toDouble() << " " << list->property("originY").toDouble() << " "
                         << list->property("contentHeight").toDouble() << " " << list->height();
    grab("logs-many-light");
    EXPECT_EQ(model.data(model.index(0), LogsModel::PayloadRole), "line 39");
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    // Setting contentY from code is no user movement, so the signal that a drag or flick would end
    // with is sent by hand.
    QMetaObject::invokeMethod(list, "movementEnded");
    const double away = list->property("contentY").toDouble();
    Log more;
    more.payload = QStringLiteral("one more");
    holders->get(logsProvider).add(more);
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 45; }));
    settle(400);
    // Leaves room for the list to shift when a row is inserted above; the check below is the
    // strict one and rules out a jump to the top.
    EXPECT_NEAR(list->property("contentY").toDouble(), away, 200) << "scrolled away: no jump to the top";
    EXPECT_FALSE(atTop());

    // Opened again, the page starts where the list was left.
    auto& reopened = keep(std::make_unique<LogsModel>(deps));
    // The offset was left behind by the earlier page and reaches this model although it is a new
    // object. It is the distance from originY, as the last check of the test measures it.
    EXPECT_EQ(reopened.startOffset(), 200);
    expose("pageModel", &reopened);
    ASSERT_TRUE(load("LogsView { model: pageModel }"));
    settle(400);
    // The page was loaded anew, so the earlier pointer no longer refers to the list on show.
    list = find("logs-list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("contentY").toDouble() - list->property("originY").toDouble(), 200);
}

TEST_F(ToolPages, AddRuleDialog)
{
    DialogService& dialogs = *DialogService::instance();
    ASSERT_TRUE(load("OverlayHost { Rectangle { anchors.fill: parent; color: Theme.bgTop } }"));
    settle(50);
    // Passing a rule opens the form filled in for editing. The task stays pending until the dialog
    // closes and is awaited at the end.
    auto asked = showAddRuleDialog(std::nullopt, Rule { "r", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve" });
    settle(300);
    ASSERT_TRUE(dialogs.open());
    grabBoth("add-rule-dialog");
    auto* form = qobject_cast<AddRuleDialogModel*>(dialogs.model());
    ASSERT_TRUE(form);
    form->setType(RuleAction::SUB_RULE);
    // An empty sub-rule must be refused: confirm() leaves the dialog open with an error to grab.
    form->setSubRule("");
    form->confirm();
    settle(200);
    grab("add-rule-dialog-sub-rule-error-light");
    form->setType(RuleAction::DOMAIN);
    // A comma separates the parts of a rule, so one inside a field would shift the rest:
    // "DOMAIN,a.example,DIRECT,Proxy" would read DIRECT as the target. Both fields hold one here,
    // and confirm() must keep the dialog open.
    form->setContent("a.example,DIRECT");
    form->setTarget("Proxy,no-resolve");
    form->confirm();
    settle(200);
    ASSERT_TRUE(dialogs.open());
    grab("add-rule-dialog-separator-error-light");
    dialogs.dismiss();
    // Both refused confirms must have left no result behind, so the dismissed dialog answers with
    // nothing.
    EXPECT_EQ(await(std::move(asked)), std::nullopt);
    settle(200);
}

// The choice menu over the dialog takes every press on it and beside it: a
// choice is its own, a tap beside it closes the menu and leaves the dialog.
TEST_F(ToolPages, NoPressOnAChoiceMenuOrBesideItReachesTheDialog)
{
    DialogService& dialogs = *DialogService::instance();
    ASSERT_TRUE(load("OverlayHost { Rectangle { anchors.fill: parent; color: Theme.bgTop } }"));
    auto asked = showAddRuleDialog(std::nullopt, std::nullopt);
    settle(300);
    ASSERT_TRUE(dialogs.open());
    auto* form = qobject_cast<AddRuleDialogModel*>(dialogs.model());
    ASSERT_TRUE(form);
    // The test picks the choice with index 1, so at least two must exist.
    ASSERT_GE(form->targets().size(), 2);
    QQuickItem* card = find("dialog-content");
    ASSERT_TRUE(card);
    // Lies over the dialog's card and counts the presses that get through the menu to it.
    QQuickItem* catcher = addPressCatcher(*engine, card);
    ASSERT_TRUE(catcher);
    auto* menu = root->findChild<QObject*>("rule-target-menu");
    ASSERT_TRUE(menu);
    // Opens the target menu and tells whether it opened. The catcher must be hidden for the tap,
    // or it would take the press meant for the button beneath it, and is shown again for the
    // checks that follow.
    const auto opened = [&] {
        catcher->setVisible(false);
        tap(find("rule-target-open"));
        const bool shown = waitUntil([&] { return menu->property("opened").toBool(); });
        catcher->setVisible(true);
        return shown;
    };

    ASSERT_TRUE(opened());
    // A spot at the menu's edge that belongs to no choice: the menu must swallow the press and
    // stay open.
    tapAt(popupPoint(menu, 3));
    EXPECT_TRUE(menu->property("visible").toBool()) << "a tap on the menu's edge keeps it";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the menu's edge reached the dialog";
    tap(find("rule-target-choice-1"));
    EXPECT_EQ(form->target(), form->targets().at(1)) << "the choice takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on a choice reached the dialog";

    // Beside the menu and the dialog's card: the barrier, which would
    // dismiss the dialog.
    catcher->setVisible(false);
    // visible turns false only after the closing animation, so the menu is fully gone before it is
    // opened a second time.
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    ASSERT_TRUE(opened());
    // opened() showed the catcher again. It is hidden here because this part is judged by whether
    // the dialog stays open and not by counted presses.
    catcher->setVisible(false);
    tapAt(QPointF(4, 4));
    EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); })) << "a tap beside it closes it";
    // Gives a wrongly dismissed dialog time to close before the check.
    settle(200);
    EXPECT_TRUE(dialogs.open()) << "the tap that closed the menu dismissed the dialog beneath";
    dialogs.dismiss();
    EXPECT_EQ(await(std::move(asked)), std::nullopt);
    settle(200);
}

} // namespace
