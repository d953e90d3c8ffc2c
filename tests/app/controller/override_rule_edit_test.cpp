// Adding and editing one override rule: an edit keeps its place, a new rule
// goes first, only the active list changes, a dismissed dialog changes
// nothing.

#include "app/profiles/override_rule_edit.h"
#include "state/holders/state_selectors.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Checks how a single rule enters a profile's override lists, first through withRule() on plain
// data, then through handleAddOrUpdate() with a scripted dialog in place of the real one. Rules
// are told apart by id, and the checks compare their values in list order.
Rule rule(const char* id, const char* value)
{
    Rule r;
    r.id = id;
    r.value = value;
    return r;
}

QStringList values(const QList<Rule>& rules)
{
    QStringList out;
    for (const Rule& r : rules)
        out.append(r.value);
    return out;
}

TEST(OverrideRuleEdit, EditsKeepTheirPlaceNewRulesGoFirst)
{
    OverrideData data;
    data.enable = true;
    // This type makes addedRules the active list; the entry in overrideRules is there to show that
    // the other list stays as it was.
    data.rule.type = OverrideRuleType::added;
    data.rule.addedRules = { rule("1", "DOMAIN,a.com,DIRECT"), rule("2", "DOMAIN,b.com,DIRECT") };
    data.rule.overrideRules = { rule("9", "MATCH,DIRECT") };

    // Id 2 exists, so its value is replaced in second place.
    const OverrideData edited = withRule(data, rule("2", "DOMAIN,c.com,DIRECT"));
    EXPECT_EQ(values(edited.rule.addedRules), (QStringList { "DOMAIN,a.com,DIRECT", "DOMAIN,c.com,DIRECT" }));
    // Id 3 is unknown, so the rule is put before 1 and 2, giving three entries.
    const OverrideData added = withRule(data, rule("3", "DOMAIN,d.com,DIRECT"));
    EXPECT_EQ(values(added.rule.addedRules).first(), "DOMAIN,d.com,DIRECT");
    EXPECT_EQ(added.rule.addedRules.size(), 3);
    EXPECT_EQ(values(added.rule.overrideRules), QStringList { "MATCH,DIRECT" });
    EXPECT_TRUE(added.enable);
}

TEST(OverrideRuleEdit, TheDialogsAnswerReachesTheEditorState)
{
    ProfileOverrideState state;
    std::optional<Rule> answer;
    std::optional<Rule> asked;
    // Returns whatever answer holds when the dialog is asked and records the rule it was given, so
    // one dialog serves both the dismissed and the confirmed case.
    AddRuleDialog dialog
        = [&](std::optional<ClashConfigSnippet>, std::optional<Rule> editing) -> QCoro::Task<std::optional<Rule>> {
        asked = editing;
        co_return answer;
    };
    await(handleAddOrUpdate(state, std::nullopt, dialog));
    EXPECT_FALSE(state.state().overrideData) << "dismissed: nothing changes";

    answer = rule("5", "DOMAIN,e.com,DIRECT");
    const std::optional<Rule> editing = rule("5", "DOMAIN,old.com,DIRECT");
    // The state has no override data yet, so even an edit has no entry to replace: the data is
    // created and the answer becomes its one rule.
    await(handleAddOrUpdate(state, editing, dialog));
    EXPECT_EQ(asked->value, "DOMAIN,old.com,DIRECT");
    ASSERT_TRUE(state.state().overrideData);
    EXPECT_EQ(values(state.state().overrideData->rule.rules()), QStringList { "DOMAIN,e.com,DIRECT" });
}

} // namespace
