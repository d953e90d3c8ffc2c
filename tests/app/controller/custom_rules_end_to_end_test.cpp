// The custom rules editor over the real pipeline, controller and stand-in
// core: a rule composed by the add-rule form while the override is off turns
// it on, is saved first in the profile, and the next set-up puts it ahead of
// the profile's own rules in the core's rule list.

#include "controller_fixture.h"

#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "views/tools/add_rule_dialog_model.h"
#include "views/tools/override_profile_model.h"
#include "views/tools/tool_page_deps_fixture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class CustomRulesEndToEnd : public ControllerFixture { };

TEST_F(CustomRulesEndToEnd, AMatchRuleFromTheFormReachesTheCoreFirst)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    // Other tests may hold the default mixed port: the core's set-up would fail.
    useFreeMixedPort();
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    const QList<ClashRule> before = await(core->getRules());
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before.last().proxy, QStringLiteral("DIRECT")) << "the profile's own MATCH,DIRECT";

    OverrideProfileDeps deps = quietOverrideProfileDeps(*holders);
    deps.readProfileConfig = [this](QString id) { return pipeline->getProfileConfig(id); };
    deps.setupDebounce = [this] { controller->setupClashConfigDebounce(); };
    // The dialog's form, filled as a user would: MATCH to the profile's group.
    deps.addRuleDialog
        = [](std::optional<ClashConfigSnippet> snippet, std::optional<Rule> rule) -> QCoro::Task<std::optional<Rule>> {
        AddRuleDialogModel form(snippet, rule);
        EXPECT_EQ(form.targets().first(), QStringLiteral("Proxy"));
        form.setType(RuleAction::MATCH);
        co_return form.submitted();
    };
    OverrideProfileModel page(deps, QStringLiteral("1"));
    page.start();
    ASSERT_TRUE(waitUntil([&] { return page.loaded(); }, 30s));
    EXPECT_FALSE(page.enable());

    page.headerAction();
    ASSERT_TRUE(waitUntil([&] { return page.rowCount() == 1; }, 10s));
    EXPECT_TRUE(page.enable());
    const Profile stored = holders->get(profilesProvider).state().first();
    EXPECT_TRUE(stored.overrideData.enable);
    ASSERT_EQ(stored.overrideData.rule.addedRules.size(), 1);
    EXPECT_EQ(stored.overrideData.rule.addedRules.first().value, QStringLiteral("MATCH,Proxy"));

    // 600 ms later the core runs the new document, the rule ahead of the
    // profile's own.
    QList<ClashRule> after;
    ASSERT_TRUE(waitUntil(
        [&] {
            after = await(core->getRules());
            return after.size() == before.size() + 1;
        },
        30s));
    const auto ours = std::find_if(after.begin(), after.end(),
                                   [](const ClashRule& r) { return r.proxy == QStringLiteral("Proxy"); });
    ASSERT_NE(ours, after.end());
    EXPECT_LT(ours - after.begin(), after.size() - 1);
    EXPECT_EQ(after.last().proxy, QStringLiteral("DIRECT"));
}

} // namespace
