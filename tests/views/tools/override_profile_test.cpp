/*
 * Drives OverrideProfileModel against the state holders of ViewsStateFixture, with its dialogs,
 * config reader, save hook and row measuring replaced by stubs that record their calls. A test
 * seeds a profile, builds a page with open(), calls the page's actions and reads the outcome back
 * from profilesProvider through stored(). Answers have to be set before the action that asks for
 * them, since the stubs read nextAnswer and confirmAnswer at that moment. Actions that ask
 * something are coroutines, so spin() runs the event loop before their results are checked.
 */
#include "views/tools/override_profile_model.h"

#include "common/async/flow_await.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "views/tools/tool_page_deps_fixture.h"
#include "views/views_state_fixture.h"
#include "widgets/common_scaffold_state.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Tests rely on the exact content: one proxy group, and two rules in this order that
// getOriginRules() copies.
const Json kProfileConfig = Json::parse(R"({
    "proxy-groups": [ { "name": "Proxy", "type": "select", "proxies": ["DIRECT"] } ],
    "rules": [ "DOMAIN,own.example,DIRECT", "MATCH,Proxy" ] })");

// The model works on the fixture's scheduler, positions and extents, and its stubs capture this,
// so a page from open() must be destroyed before the fixture.
class OverrideProfile : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        // Gives each test a p1 whose override is off and has no rules; a test that needs more
        // overwrites it before open().
        setProfile("p1", OverrideData {});
    }

    // Stores a whole new profile, so fields other than id and overrideData fall back to their
    // defaults. It also serves to change the stored data behind an open page.
    void setProfile(const QString& id, const OverrideData& data)
    {
        Profile profile;
        profile.id = id;
        profile.overrideData = data;
        holders->get(profilesProvider).setProfile(profile);
    }

    // Reads the holder anew on each call, so the result shows what was really saved and not what
    // the page holds. An unknown id records a failure and yields default data, which lets the test
    // run on.
    OverrideData stored(const QString& id = "p1")
    {
        for (const Profile& p : holders->get(profilesProvider).state())
            if (p.id == id)
                return p.overrideData;
        ADD_FAILURE() << "no profile " << id.toStdString();
        return {};
    }

    // Returns a page after its delayed load. At 299 ms nothing may have been read; the last
    // millisecond fires the load and spin() lets its coroutine finish. An id without a profile
    // still returns a model, but one that is not loaded.
    std::unique_ptr<OverrideProfileModel> open(const QString& id = "p1")
    {
        // A test may open two pages, and the check at 299 ms must count only this one's reads.
        // setups is not reset and adds up over the test.
        reads = 0;
        OverrideProfileDeps deps = quietOverrideProfileDeps(*holders);
        deps.readProfileConfig = [this](QString) -> QCoro::Task<Json> {
            ++reads;
            co_return kProfileConfig;
        };
        deps.setupDebounce = [this] { ++setups; };
        deps.addRuleDialog = [this](std::optional<ClashConfigSnippet> snippet,
                                    std::optional<Rule> rule) -> QCoro::Task<std::optional<Rule>> {
            dialogSnippet = snippet;
            dialogRule = rule;
            // Answers with a copy, so nextAnswer stays set for later dialogs until the test
            // changes it; an empty one stands for a dismissed dialog.
            co_return std::optional<Rule>(nextAnswer);
        };
        deps.confirm = [this](QString, QString text) -> QCoro::Task<bool> {
            confirmText = text;
            co_return confirmAnswer;
        };
        deps.scheduler = &scheduler;
        // The model keeps its row heights in these maps, which lets a test count the cached
        // entries from outside.
        deps.lists.emplace(positions, extents);
        // A made-up height that depends on both text and width: "DOMAIN,a.example,DIRECT" has 23
        // characters, so at width 200 it gives 23 + 2 = 25.
        deps.rowHeight = [this](const QString& value, double width) {
            ++measured;
            return value.size() + width / 100;
        };
        auto model = std::make_unique<OverrideProfileModel>(deps, id);
        model->start();
        scheduler.advance(299ms);
        EXPECT_EQ(reads, 0) << "loading waits 300 ms";
        scheduler.advance(1ms);
        spin(10ms);
        return model;
    }

    // Drops the ids, so comparisons cover only the rule texts and their order.
    static QStringList values(const QList<Rule>& rules)
    {
        QStringList list;
        for (const Rule& r : rules)
            list.append(r.value);
        return list;
    }

    ManualScheduler scheduler;
    ListMemory::Positions positions;
    ListMemory::Extents extents;
    int measured = 0;
    int reads = 0;
    // Counts calls of setupDebounce, which the tests take as the number of saves.
    int setups = 0;
    std::optional<Rule> nextAnswer;
    // What the model last passed to the rule dialog; dialogRule is empty when adding and holds the
    // selected rule when editing.
    std::optional<ClashConfigSnippet> dialogSnippet;
    std::optional<Rule> dialogRule;
    QString confirmText;
    bool confirmAnswer = true;
};

TEST_F(OverrideProfile, TheFirstRuleAddedTurnsTheOverrideOnAndIsSavedFirst)
{
    // The override starts off although it already has a rule, so the test can see that adding one
    // switches it on.
    OverrideData existing;
    existing.rule.addedRules = { Rule { "a", "DOMAIN,a.example,DIRECT" } };
    setProfile("p1", existing);
    auto page = open();
    ASSERT_TRUE(page->loaded());
    EXPECT_FALSE(page->enable());
    EXPECT_EQ(setups, 0) << "loading saves nothing";

    nextAnswer = Rule { "new", "DOMAIN-SUFFIX,ads.example,REJECT" };
    page->headerAction();
    spin(10ms);
    // Stops the test here if the dialog was not asked, since the next line dereferences the
    // optional.
    ASSERT_TRUE(dialogSnippet);
    EXPECT_EQ(dialogSnippet->proxyGroups.size(), 1) << "the dialog gets the profile's snippet";
    EXPECT_FALSE(dialogRule);
    EXPECT_TRUE(page->enable());
    EXPECT_TRUE(stored().enable);
    EXPECT_EQ(values(stored().rule.addedRules),
              (QStringList { "DOMAIN-SUFFIX,ads.example,REJECT", "DOMAIN,a.example,DIRECT" }));
    EXPECT_EQ(setups, 1) << "one save, once the override is on";
    EXPECT_EQ(page->rowCount(), 2);
    EXPECT_EQ(page->data(page->index(0), OverrideProfileModel::ValueRole), "DOMAIN-SUFFIX,ads.example,REJECT");

    nextAnswer.reset();
    page->headerAction();
    spin(10ms);
    EXPECT_EQ(setups, 1) << "a dismissed dialog changes nothing";
}

TEST_F(OverrideProfile, RowHeightsAreMeasuredOncePerRuleTextAndKeptOnlyForTheRulesShown)
{
    OverrideData data;
    data.rule.addedRules = { Rule { "a", "DOMAIN,a.example,DIRECT" }, Rule { "b", "DOMAIN,bb.example,DIRECT" },
                             Rule { "c", "MATCH,Proxy" } };
    setProfile("p1", data);
    auto page = open();
    // Reads through the model's role as a view would, so each call may trigger a measurement.
    auto height = [&](int row) { return page->data(page->index(row), OverrideProfileModel::HeightRole).toDouble(); };
    EXPECT_EQ(height(0), 0) << "nothing is measured before the rows have a width";
    EXPECT_EQ(measured, 0);

    page->setTextWidth(200);
    EXPECT_EQ(height(0), 25);
    EXPECT_EQ(height(1), 26);
    EXPECT_EQ(height(2), 13);
    height(0);
    height(2);
    EXPECT_EQ(measured, 3) << "a rule text is measured once";

    // Deletes the first rule, so row 0 is now "b". Its height was measured above, and measured has
    // to stay at 3 while the entry of "a" leaves the cache.
    page->toggle(0);
    page->deleteSelected();
    spin(10ms);
    ASSERT_EQ(page->rowCount(), 2);
    height(0);
    EXPECT_EQ(extents.value(CacheTag::rules)->size(), 2) << "no more heights than rules";
    EXPECT_EQ(measured, 3);

    // Only row 0 is read at the new width: the 24 characters of "b" plus 300 / 100 give 27, with
    // one more measurement.
    page->setTextWidth(300);
    EXPECT_EQ(height(0), 27) << "another width measures again";
    EXPECT_EQ(measured, 4);
}

TEST_F(OverrideProfile, EditKeepsIdAndPlaceAndDragMovesTheRule)
{
    OverrideData data;
    data.enable = true;
    data.rule.addedRules = { Rule { "a", "DOMAIN,a.example,DIRECT" }, Rule { "b", "DOMAIN,b.example,DIRECT" },
                             Rule { "c", "DOMAIN,c.example,DIRECT" } };
    setProfile("p1", data);
    auto page = open();

    page->toggle(1);
    nextAnswer = Rule { "b", "DOMAIN,b2.example,REJECT" };
    page->editSelected();
    spin(10ms);
    ASSERT_TRUE(dialogRule);
    EXPECT_EQ(dialogRule->id, "b");
    EXPECT_EQ(values(stored().rule.addedRules),
              (QStringList { "DOMAIN,a.example,DIRECT", "DOMAIN,b2.example,REJECT", "DOMAIN,c.example,DIRECT" }));
    EXPECT_EQ(stored().rule.addedRules.at(1).id, "b");

    // The second argument is the final index: "a" goes from 0 to 2 and the two others move up by
    // one.
    page->move(0, 2);
    EXPECT_EQ(values(stored().rule.addedRules),
              (QStringList { "DOMAIN,b2.example,REJECT", "DOMAIN,c.example,DIRECT", "DOMAIN,a.example,DIRECT" }));
    // One save for the edit and one for the move.
    EXPECT_EQ(setups, 2);
}

TEST_F(OverrideProfile, SelectionDrivesTheHeaderTheBarAndDelete)
{
    OverrideData data;
    data.enable = true;
    data.rule.addedRules = { Rule { "a", "DOMAIN,a.example,DIRECT" }, Rule { "b", "DOMAIN,b.example,DIRECT" },
                             Rule { "c", "DOMAIN,c.example,DIRECT" } };
    setProfile("p1", data);
    auto page = open();
    CommonScaffoldState bar;
    bar.setTitle("Custom Rules");
    page->setScaffold(&bar);
    EXPECT_FALSE(bar.editing());

    page->toggle(0);
    page->toggle(2);
    EXPECT_EQ(page->selectedCount(), 2);
    EXPECT_FALSE(page->allSelected());
    EXPECT_TRUE(bar.editing());
    EXPECT_EQ(bar.shownTitle(), "2 items have been selected");
    EXPECT_TRUE(page->data(page->index(2), OverrideProfileModel::SelectedRole).toBool());

    // With a selection the header action no longer opens the rule dialog. Two of three rules
    // selected makes it select all; with all three selected it clears.
    page->headerAction();
    EXPECT_TRUE(page->allSelected()) << "some selected: select all";
    page->headerAction();
    EXPECT_EQ(page->selectedCount(), 0) << "all selected: clear";
    EXPECT_FALSE(bar.editing());

    page->toggle(0);
    page->toggle(1);
    bar.exitEdit();
    EXPECT_EQ(page->selectedCount(), 0) << "leaving edit mode clears the selection";

    page->toggle(0);
    page->toggle(1);
    confirmAnswer = false;
    page->deleteSelected();
    spin(10ms);
    EXPECT_EQ(confirmText, "Are you sure you want to delete the selected Rule?");
    EXPECT_EQ(stored().rule.addedRules.size(), 3) << "not confirmed: nothing goes";
    confirmAnswer = true;
    // Nothing is toggled again before this call, so it also shows that a declined question keeps
    // the selection: "a" and "b" go and "c" stays.
    page->deleteSelected();
    spin(10ms);
    EXPECT_EQ(values(stored().rule.addedRules), QStringList { "DOMAIN,c.example,DIRECT" });
    EXPECT_EQ(page->selectedCount(), 0);
    EXPECT_TRUE(stored().enable) << "deleting keeps the switch";
}

TEST_F(OverrideProfile, TheSwitchSavesEachChangeAndAnEqualStateSavesNothing)
{
    auto page = open();
    page->setEnable(true);
    page->setEnable(false);
    EXPECT_EQ(setups, 2);
    EXPECT_FALSE(stored().enable);

    // The stored profile moves on (another page saved it); a change back to
    // exactly that is not saved again.
    OverrideData on;
    // The page itself still holds false, so setEnable(true) does change the page; the save is
    // skipped because the result equals the stored data.
    on.enable = true;
    setProfile("p1", on);
    page->setEnable(true);
    EXPECT_EQ(setups, 2);
}

TEST_F(OverrideProfile, GetOriginRulesFillsAnEmptyOverrideListWithFreshIds)
{
    OverrideData data;
    data.rule.type = OverrideRuleType::override;
    data.rule.addedRules = { Rule { "kept", "DOMAIN,kept.example,DIRECT" } };
    setProfile("p1", data);
    auto page = open();
    EXPECT_TRUE(page->overrideType());
    // In override mode the rows come from overrideRules, so the one added rule does not show.
    EXPECT_EQ(page->rowCount(), 0);

    page->getOriginRules();
    const OverrideData saved = stored();
    EXPECT_EQ(values(saved.rule.overrideRules), (QStringList { "DOMAIN,own.example,DIRECT", "MATCH,Proxy" }));
    // The copies need ids of their own, different from those of the profile's snippet they were
    // taken from.
    EXPECT_NE(saved.rule.overrideRules.at(0).id, page->state().snippet->rule.at(0).id);
    EXPECT_EQ(values(saved.rule.addedRules), QStringList { "DOMAIN,kept.example,DIRECT" });
    EXPECT_TRUE(saved.enable) << "filling the list turns the override on, as adding does";
    EXPECT_EQ(saved.rule.type, OverrideRuleType::override);
}

TEST_F(OverrideProfile, AnUnknownProfileNeverLoadsAndAGoneProfileSavesToTheCurrentOne)
{
    auto missing = open("nobody");
    EXPECT_FALSE(missing->loaded());

    setProfile("p2", OverrideData {});
    // The current profile is the fallback target once the page's own profile is gone.
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p2"));
    auto page = open("p1");
    holders->get(profilesProvider).deleteProfileById("p1");
    page->setEnable(true);
    EXPECT_TRUE(stored("p2").enable);
    EXPECT_EQ(setups, 1);

    // Now neither the page's profile nor the current one exists, so the save has no target.
    holders->get(profilesProvider).deleteProfileById("p2");
    page->setEnable(false);
    EXPECT_EQ(setups, 1) << "no profile left: nothing saved";
    EXPECT_FALSE(page->enable()) << "the change stays on the page";
}

TEST_F(OverrideProfile, ADialogAnsweringAfterThePageWentChangesNothing)
{
    // Built by hand and not with open(), because the dialog here must still be waiting when the
    // model is destroyed.
    OverrideProfileDeps deps = quietOverrideProfileDeps(*holders);
    deps.readProfileConfig = [](QString) -> QCoro::Task<Json> { co_return kProfileConfig; };
    deps.setupDebounce = [this] { ++setups; };
    // Captures nothing on purpose: captures live in the lambda object and not in the coroutine
    // frame, so a resumed coroutine could not use them after that object is gone.
    deps.addRuleDialog
        = [](std::optional<ClashConfigSnippet>, std::optional<Rule>) -> QCoro::Task<std::optional<Rule>> {
        co_await sleepFor(50ms);
        co_return Rule::fromValue(QStringLiteral("MATCH,DIRECT"));
    };
    deps.scheduler = &scheduler;
    auto late = std::make_unique<OverrideProfileModel>(deps, "p1");
    late->start();
    scheduler.advance(300ms);
    spin(10ms);
    ASSERT_TRUE(late->loaded());
    late->headerAction();
    late.reset();
    // Well past the dialog's 50 ms, so its answer arrives while the test still watches for a save.
    spin(150ms);
    EXPECT_EQ(setups, 0);
    EXPECT_TRUE(stored().rule.addedRules.isEmpty());
}

} // namespace
