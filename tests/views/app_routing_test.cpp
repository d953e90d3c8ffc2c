/*
 * Exercises per-app routing from the prompts a user answers through to the rules handed to the
 * core. The fixture swaps the dialog and sheet for coroutines that finish at once with preset
 * answers, so a test sets those answers first and then awaits the model call. Rules, groups and
 * mode live in the shared holders, which is where the tests inject state and read results back.
 * Two helper functions that need no model, for outbound options and app labels, are checked
 * directly.
 */
#include "views/tools_fixture.h"

#include "pipeline/routing_rules.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/tools/app_routing_dialogs.h"
#include "views/tools/app_routing_model.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Every member gets the same proxy type, even one that names another group, so code under test can
// tell groups from nodes only by name.
Group group(const QString& name, const QStringList& members)
{
    Group g;
    g.name = name;
    for (const QString& m : members)
        g.all.append(Proxy { m, QStringLiteral("Shadowsocks"), std::nullopt });
    return g;
}

class AppRoutingTest : public ToolsFixture {
protected:
    // Each call builds a fresh set of services, but the lambdas capture the fixture, so all copies
    // share its answers and holders.
    ToolsServices routing()
    {
        auto s = services();
        s.dialog = [this](QUrl, QObject* model) -> QCoro::Task<std::optional<QVariant>> {
            delete model;
            co_return nameAnswer;
        };
        s.sheet = [this](QUrl, QObject* model) -> QCoro::Task<std::optional<QVariant>> {
            // The offered groups have to be copied out before the delete below destroys the
            // picker.
            if (auto* picker = qobject_cast<OutboundPickerModel*>(model))
                offered = picker->groups();
            delete model;
            co_return sheetAnswer;
        };
        s.changeMode = [this](Mode mode) {
            holders->get(patchClashConfigProvider).updateState([mode](const ClashConfig& c) {
                return c.copyWith([mode](ClashConfig& n) { n.mode = mode; });
            });
        };
        return s;
    }
    const OrderedMap<QString, QString>& rules() { return holders->get(appRoutingRulesProvider).state(); }
    void setGroups(const QList<Group>& groups) { holders->get(groupsProvider).setValue(groups); }

    std::optional<QVariant> nameAnswer;
    std::optional<QVariant> sheetAnswer;
    QStringList offered;
};

TEST_F(AppRoutingTest, AProcessRoutedDirectComesFirstInTheCoreRules)
{
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("HK 01") }) });
    AppRoutingModel model(routing());
    // The padding checks trimming: the rule is stored under "telegram".
    nameAnswer = QStringLiteral("  telegram ");
    sheetAnswer = QStringLiteral("DIRECT");
    await(model.addProcess());
    // The configured group comes first, followed by the two built-in targets.
    EXPECT_EQ(offered, (QStringList { "Proxy", "DIRECT", "REJECT" }));
    EXPECT_EQ(rules().value(QStringLiteral("telegram")), QStringLiteral("DIRECT"));

    Json config = Json::parse(R"({"proxies":[{"name":"HK 01"}],"proxy-groups":[{"name":"Proxy"}],)"
                              R"("rules":["MATCH,Proxy"]})");
    injectAppRoutingRules(config, rules(), [](const QString&) {});
    // The core takes the first rule that matches and MATCH accepts everything, so an app rule
    // placed after it would never apply.
    EXPECT_EQ(config["rules"][0].get<std::string>(), "PROCESS-NAME,telegram,DIRECT");
    EXPECT_EQ(config["rules"][1].get<std::string>(), "MATCH,Proxy");
}

TEST_F(AppRoutingTest, NothingIsAddedWithoutAnAnswer)
{
    AppRoutingModel model(routing());
    // A valid outbound is preset, so only the missing or blank name can stop the rule from being
    // added.
    sheetAnswer = QStringLiteral("DIRECT");
    for (const std::optional<QVariant>& answer : { std::optional<QVariant> {}, std::optional<QVariant> { "   " } }) {
        nameAnswer = answer;
        await(model.addProcess());
    }
    // Now the reverse: a good name, but the outbound sheet is dismissed.
    nameAnswer = QStringLiteral("curl");
    sheetAnswer.reset();
    await(model.addProcess());
    EXPECT_TRUE(rules().isEmpty());
    EXPECT_TRUE(model.entries().isEmpty());
}

TEST_F(AppRoutingTest, ANameTheCoreCannotCarryIsRefused)
{
    // A comma would make the rule name another target (the set-up drops it
    // silently); a line break is a name no program has.
    AppRoutingModel model(routing());
    sheetAnswer = QStringLiteral("DIRECT");
    for (const char* name : { "chrome,REJECT", "two\nlines", "tab\tname" }) {
        nameAnswer = QString::fromLatin1(name);
        await(model.addProcess());
        EXPECT_EQ(toasts.value(toasts.size() - 1),
                  QStringLiteral("PROCESS-NAME cannot contain a comma or a line break"))
            << name;
        EXPECT_EQ(toastKinds.value(toastKinds.size() - 1), ToastKind::error);
    }
    EXPECT_TRUE(rules().isEmpty());
    // One toast per refused name, and nothing else reported.
    EXPECT_EQ(toasts.size(), 3);
}

TEST_F(AppRoutingTest, StaleMarks)
{
    AppRoutingModel model(routing());
    auto& notifier = holders->get(appRoutingRulesProvider);
    notifier.setRule(QStringLiteral("b"), QStringLiteral("Gone"));
    notifier.setRule(QStringLiteral("a"), QStringLiteral("REJECT-DROP"));
    notifier.setRule(QStringLiteral("C"), QStringLiteral("HK 01"));
    // Reads the entries anew on each call, so the same check works before and after the groups
    // change.
    const auto stale = [&] {
        QStringList marked;
        for (const QVariant& e : model.entries()) {
            if (e.toMap().value(QStringLiteral("stale")).toBool())
                marked.append(e.toMap().value(QStringLiteral("process")).toString());
        }
        return marked;
    };
    EXPECT_TRUE(stale().isEmpty()) << "no groups known: nothing is stale";
    QStringList order;
    for (const QVariant& e : model.entries())
        order.append(e.toMap().value(QStringLiteral("process")).toString());
    // Uppercase sorts before lowercase: "C" is 67, "a" is 97, "b" is 98.
    EXPECT_EQ(order, (QStringList { "C", "a", "b" })) << "code-unit order";

    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("HK 01") }) });
    // "HK 01" is a member of Proxy and REJECT-DROP is accepted without being listed, which leaves
    // only "Gone" unmatched.
    EXPECT_EQ(stale(), QStringList { "b" });
    EXPECT_EQ(model.entries().at(2).toMap().value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Gone · This outbound no longer exists (renamed or removed by a subscription update) — "
                             "rule inactive, tap to re-pick"));
    // Emptying the group removes "HK 01", so the rule for "C" turns stale too.
    setGroups({ group(QStringLiteral("Proxy"), {}) });
    EXPECT_EQ(stale(), (QStringList { "C", "b" }));
}

TEST_F(AppRoutingTest, OutboundOptions)
{
    const auto options = appRoutingOutboundOptions(
        { group(QStringLiteral("Proxy"),
                { QStringLiteral("Auto"), QStringLiteral("HK 01"), QStringLiteral("a,b"), QStringLiteral(" sp"),
                  QStringLiteral("DIRECT") }),
          group(QStringLiteral("Auto"), { QStringLiteral("HK 01"), QStringLiteral("JP 02") }),
          group(QStringLiteral("REJECT"), {}) });
    // REJECT already exists as a group and is not repeated; only DIRECT is appended.
    EXPECT_EQ(options.groups, (QStringList { "Proxy", "Auto", "REJECT", "DIRECT" }));
    QStringList nodes;
    for (const Proxy& p : options.nodes)
        nodes.append(p.name);
    // "Auto" is dropped as a group, DIRECT as a built-in, "a,b" for its comma and " sp" for its
    // leading space; "HK 01" appears in both groups but is listed once.
    EXPECT_EQ(nodes, (QStringList { "HK 01", "JP 02" }));

    // The later label for "a" wins, while a label equal to its package name or blank is left out.
    EXPECT_EQ(appLabelsByPackage({ { "a", " Alpha " }, { "b", "b" }, { "c", "  " }, { "a", "Again" } }),
              (QHash<QString, QString> { { "a", "Again" } }));
}

TEST_F(AppRoutingTest, ModeBannerSwitchesToRule)
{
    AppRoutingModel model(routing());
    EXPECT_EQ(model.banner(), QString());
    // This is a different services copy from the model's, yet the model sees the change through
    // the shared holders.
    routing().changeMode(Mode::global);
    EXPECT_EQ(model.banner(),
              QStringLiteral("Per-app routing does nothing in global mode — only rule mode consults "
                             "rules. Tap to switch back to rule mode."));
    model.switchToRuleMode();
    EXPECT_EQ(model.banner(), QString());
}

TEST_F(AppRoutingTest, RetargetAndRemove)
{
    AppRoutingModel model(routing());
    holders->get(appRoutingRulesProvider).setRule(QStringLiteral("curl"), QStringLiteral("DIRECT"));
    sheetAnswer = QStringLiteral("REJECT");
    // Only the sheet is answered here; the process name comes from the argument, and the new
    // target replaces the old one under the same key.
    await(model.pickOutbound(QStringLiteral("curl")));
    EXPECT_EQ(rules().value(QStringLiteral("curl")), QStringLiteral("REJECT"));
    model.remove(QStringLiteral("curl"));
    EXPECT_TRUE(rules().isEmpty());
}

} // namespace
