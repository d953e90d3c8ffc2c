/*
 * Checks the home page's node card at two levels. The first tests hand describeNodeBar a plain
 * NodeBarInputs value, so groups, mode, picks and import results can be set without any running
 * state. The fixture tests build a NodeSelectorModel over the state holders and an ImportState
 * source, change one of them or move a ManualScheduler forward, and read the model's state and
 * name again. Its retry and open callbacks just count, which shows where a tap went. The last test
 * also loads the QML card, to see what becomes of a node name on its way to the screen.
 */
#include "account/providers/session_holders.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "views/home/node_selector_model.h"
#include "views/views_state_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// Leaving out `now` yields a group with no current member, which the first-member case below
// depends on. The proxy type is a filler that no test reads.
Group group(const QString& name, GroupType type, const QStringList& members, const QString& now = {},
            bool hidden = false)
{
    Group g;
    g.name = name;
    g.type = type;
    for (const auto& m : members)
        g.all.append(Proxy { m, QStringLiteral("Shadowsocks"), std::nullopt });
    if (!now.isEmpty())
        g.now = now;
    g.hidden = hidden;
    return g;
}

// The expiry lies 30 days ahead of the real clock, so the address is what the tests vary; an empty
// one means there is nothing to import from.
account::DomainSubscription subscriptionWith(const QString& url)
{
    account::DomainSubscription s;
    s.email = QStringLiteral("a@b.c");
    s.uuid = QStringLiteral("u");
    s.planId = 1;
    s.transferLimit = 100;
    s.subscribeUrl = url;
    s.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(30));
    return s;
}

TEST(NodeBar, TheGroupThatDecidesNamesTheNodeOrTheAutomaticGroup)
{
    // Proxy's current member is JP 2 while pickHk asks for HK 1, so the label tells whether the
    // pick or the core's current won.
    const auto proxy = group("Proxy", GroupType::Selector, { "HK 1", "JP 2", "Auto" }, "JP 2");
    // Its current member is a group itself. The label expected is Auto, not JP 2, the node that
    // Auto has chosen in turn.
    const auto viaAuto = group("Proxy", GroupType::Selector, { "HK 1", "Auto" }, "Auto");
    const auto autoGroup = group("Auto", GroupType::URLTest, { "HK 1", "JP 2" }, "JP 2");
    const auto global = group("GLOBAL", GroupType::Selector, { "DIRECT", "HK 1" }, "HK 1");
    const auto hidden = group("Hidden", GroupType::Selector, { "X" }, "X", true);
    struct Case {
        const char* name;
        QList<Group> groups;
        Mode mode;
        OrderedMap<QString, QString> picks;
        NodeBarView expected;
    };
    OrderedMap<QString, QString> pickHk;
    pickHk.insert(QStringLiteral("Proxy"), QStringLiteral("HK 1"));
    OrderedMap<QString, QString> pickGone;
    pickGone.insert(QStringLiteral("Proxy"), QStringLiteral("gone"));
    // The mode decides which group is asked, then the pick, the current member and the first
    // member are tried in that order. With { proxy, global }, global mode asks GLOBAL and gives HK
    // 1, where Proxy would have given JP 2.
    const QList<Case> cases {
        { "rule: first visible non-GLOBAL group, its pick",
          { global, hidden, proxy },
          Mode::rule,
          pickHk,
          { NodeBarState::node, "HK 1" } },
        { "a pick no member has: the core's current", { proxy }, Mode::rule, pickGone, { NodeBarState::node, "JP 2" } },
        { "no pick and no current: the first member",
          { group("Proxy", GroupType::Selector, { "HK 1", "JP 2" }) },
          Mode::rule,
          {},
          { NodeBarState::node, "HK 1" } },
        { "rule through an automatic group", { viaAuto, autoGroup }, Mode::rule, {}, { NodeBarState::node, "Auto" } },
        { "global", { proxy, global }, Mode::global, {}, { NodeBarState::node, "HK 1" } },
        { "global without GLOBAL: the first group", { proxy }, Mode::global, {}, { NodeBarState::node, "JP 2" } },
        { "a group without members",
          { group("Empty", GroupType::Selector, {}) },
          Mode::rule,
          {},
          { NodeBarState::empty, {} } },
    };
    for (const auto& c : cases) {
        NodeBarInputs in;
        in.groups = c.groups;
        in.mode = c.mode;
        in.selectedMap = c.picks;
        const auto view = describeNodeBar(in);
        EXPECT_EQ(view.state, c.expected.state) << c.name;
        EXPECT_EQ(view.label, c.expected.label) << c.name;
    }
}

TEST(NodeBar, WithoutGroupsTheImportDecidesBetweenWaitingFailedAndEmpty)
{
    NodeBarInputs fresh;
    EXPECT_EQ(describeNodeBar(fresh).state, NodeBarState::loading) << "waiting for the first import";
    // Nothing else changes between the two checks, so this flag alone turns the spinner into the
    // empty card.
    fresh.initialWaitOver = true;
    EXPECT_EQ(describeNodeBar(fresh).state, NodeBarState::empty);

    NodeBarInputs noAddress;
    // Without an address the card does not wait, although initialWaitOver is still unset; an
    // import that is running makes it spin all the same.
    noAddress.subscription = subscriptionWith({});
    EXPECT_EQ(describeNodeBar(noAddress).state, NodeBarState::empty) << "nothing to wait for";
    noAddress.import.isImporting = true;
    EXPECT_EQ(describeNodeBar(noAddress).state, NodeBarState::loading);

    NodeBarInputs failed;
    failed.subscription = subscriptionWith(QStringLiteral("https://panel.test/s/abc"));
    failed.import.lastResult = ImportResult::failure(QStringLiteral("下载超时: x"));
    EXPECT_EQ(describeNodeBar(failed).state, NodeBarState::loadFailed);
    // An unusable subscription is not a load failure.
    failed.subscriptionUnusable = true;
    EXPECT_EQ(describeNodeBar(failed).state, NodeBarState::empty);

    NodeBarInputs succeeded;
    succeeded.import.lastResult = ImportResult::succeeded();
    // The import succeeded but no groups have come. The grace flag alone decides between spinning
    // on and calling the list empty.
    succeeded.inPostImportGrace = true;
    EXPECT_EQ(describeNodeBar(succeeded).state, NodeBarState::loading);
    succeeded.inPostImportGrace = false;
    EXPECT_EQ(describeNodeBar(succeeded).state, NodeBarState::empty);
}

// The model gets a pointer to `clock` and callbacks that capture the fixture, so it must not
// outlive the test; each test keeps it as a local.
class NodeSelector : public ViewsStateFixture {
protected:
    NodeSelectorServices services()
    {
        return NodeSelectorServices {
            .importState = import,
            .retryNodeImport = [this] { ++retries; },
            .openNodeList = [this] { ++opened; },
            .scheduler = &clock,
        };
    }
    ManualScheduler clock;
    // Shared with the model through services(), so import->set() reaches a model that already
    // exists.
    std::shared_ptr<reactive::Source<ImportState>> import = reactive::Source<ImportState>::make(ImportState {});
    int retries = 0;
    int opened = 0;
};

TEST_F(NodeSelector, SpinsAtMost15SecondsBeforeTheFirstImportAndAMinuteAfterOneWithoutGroups)
{
    holders->get(account::subscriptionInfoProvider)
        .setState(subscriptionWith(QStringLiteral("https://panel.test/s/a")));
    NodeSelectorModel bar(*holders, services());
    EXPECT_EQ(bar.stateName(), "loading");
    EXPECT_EQ(bar.name(), "Please wait...");
    clock.advance(15s);
    EXPECT_EQ(bar.stateName(), "empty");
    EXPECT_EQ(bar.name(), "No available nodes");

    ImportState done;
    done.lastResult = ImportResult::succeeded();
    done.lastSuccessTime = DateTime::now();
    import->set(done);
    EXPECT_EQ(bar.stateName(), "loading");
    clock.advance(59s);
    EXPECT_EQ(bar.stateName(), "loading");
    // Groups end the wait at once, with a second of the minute still to run.
    holders->get(groupsProvider).setValue({ group("Proxy", GroupType::Selector, { "HK 1" }, "HK 1") });
    EXPECT_EQ(bar.stateName(), "node");
    EXPECT_EQ(bar.name(), "HK 1");
    bar.tap();
    EXPECT_EQ(opened, 1);

    holders->get(groupsProvider).setValue({});
    // 59 s and this 1 s make the full minute since the import. Groups that came and went in
    // between have not restarted it.
    clock.advance(1s);
    EXPECT_EQ(bar.stateName(), "empty");
}

TEST_F(NodeSelector, AFailedImportOffersItsRetry)
{
    holders->get(account::subscriptionInfoProvider)
        .setState(subscriptionWith(QStringLiteral("https://panel.test/s/a")));
    NodeSelectorModel bar(*holders, services());
    ImportState failed;
    failed.lastResult = ImportResult::failure(QStringLiteral("网络连接失败: x"));
    import->set(failed);
    EXPECT_EQ(bar.stateName(), "loadFailed");
    EXPECT_EQ(bar.name(), "Failed to load nodes");
    // The same tap() that opens the list for a node runs the retry here: the state picks the
    // callback.
    bar.tap();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(opened, 0);
}

TEST_F(NodeSelector, AMarkupNodeNameIsShownAsTextAndFetchesNothing)
{
    // A node name is the subscription's: a tag in it must neither draw nor
    // make the card fetch a picture from wherever it points.
    QTcpServer tracker;
    ASSERT_TRUE(tracker.listen(QHostAddress::LocalHost));
    const QString name
        = QStringLiteral("<img src=\"http://127.0.0.1:%1/seen.png\"><b>Tokyo</b>").arg(tracker.serverPort());
    holders->get(account::subscriptionInfoProvider)
        .setState(subscriptionWith(QStringLiteral("https://panel.test/s/a")));
    NodeSelectorModel bar(*holders, services());
    holders->get(groupsProvider).setValue({ group("Proxy", GroupType::Selector, { name }, name) });
    // The model passes the markup on untouched, so keeping it inert is up to the view.
    ASSERT_EQ(bar.name(), name);
    expose(QStringLiteral("nodeBar"), &bar);
    ASSERT_TRUE(load("NodeSelectorBar { objectName: 'card'; width: parent.width; model: nodeBar }", QSize(420, 120)));
    // That nothing connects can only be shown by letting the whole 1.5 s run out.
    EXPECT_FALSE(waitUntil([&] { return tracker.hasPendingConnections(); }, std::chrono::milliseconds(1500)));
    QQuickItem* value = find("home-card-value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->property("text").toString(), name);
    // 0 is Qt::PlainText.
    EXPECT_EQ(value->property("textFormat").toInt(), 0) << "plain text";
    grab(QStringLiteral("node_selector_markup_name"));
    // `bar` is a local but the QML root belongs to the fixture, so the root goes first and no
    // binding outlives the model it reads.
    root.reset();
}

} // namespace
} // namespace kestivo::test
