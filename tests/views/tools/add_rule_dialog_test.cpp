/*
 * Drives the rule form's model from both ends: rule lines are read into its fields, and fields are
 * turned back into a rule line or into error texts. Table tests build the model directly, set its
 * fields and call submitted(), which yields a rule when the shown fields hold and otherwise leaves
 * a message per field. The remaining tests go through the shared DialogService, where a dialog has
 * to be opened before its model can be fetched, and has to be confirmed or dismissed before its
 * answer can be awaited.
 */
#include "views/tools/add_rule_dialog_model.h"

#include "pipeline/custom_rules.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/dialog_service.h"
#include "widgets/input_dialogs.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Two entries of each kind where order matters: "Proxy" and "ads" come first, so they are what a
// new form preselects, while "Auto" and "cn" give tests a value that differs from the
// preselection.
ClashConfigSnippet snippet()
{
    return ClashConfigSnippet::fromJson(Json::parse(R"({
        "proxy-groups": [ { "name": "Proxy", "type": "select", "proxies": ["DIRECT"] },
                          { "name": "Auto", "type": "select", "proxies": ["DIRECT"] } ],
        "rules": [ "MATCH,Proxy" ],
        "rule-providers": { "ads": {}, "cn": {} },
        "sub-rules": { "lan": [] } })"));
}

// The fields a user types or picks, as the form shows them.
struct Fields {
    RuleAction type;
    QString content, target, provider, subRule;
};

// Writes all five fields whatever the type, so a field the type does not show still holds text, as
// it would after a user switched types. The src and no-resolve flags are not touched; a test that
// needs them sets them afterwards.
void fill(AddRuleDialogModel& form, const Fields& fields)
{
    form.setType(fields.type);
    form.setContent(fields.content);
    form.setTarget(fields.target);
    form.setRuleProvider(fields.provider);
    form.setSubRule(fields.subRule);
}

// What confirming says of each field; none at all: the rule is taken.
struct Errors {
    QString content, target, provider, subRule;
};

// Uses a new form for each call, so no error carries over from the case before. An empty string in
// the expected errors means the field must report nothing, and a rule must come back exactly when
// all four are empty: a DOMAIN with no content and no target expects two messages and no rule.
void expectErrors(const std::optional<ClashConfigSnippet>& groups, const Fields& fields, const Errors& errors)
{
    AddRuleDialogModel form(groups, std::nullopt);
    fill(form, fields);
    // Has to run before the error getters are read: the messages compared below are the result of
    // this attempt to submit.
    const bool valid = form.submitted().has_value();
    EXPECT_EQ(valid,
              errors.content.isEmpty() && errors.target.isEmpty() && errors.provider.isEmpty()
                  && errors.subRule.isEmpty());
    EXPECT_EQ(form.contentError(), errors.content);
    EXPECT_EQ(form.targetError(), errors.target);
    EXPECT_EQ(form.ruleProviderError(), errors.provider);
    EXPECT_EQ(form.subRuleError(), errors.subRule);
}

// Attaches the process-wide dialog service around each test. Since the service outlives the
// fixture, whatever one test leaves open would still be there for the next.
class AddRuleDialog : public ::testing::Test {
protected:
    void SetUp() override { dialogs.attach(); }
    void TearDown() override
    {
        // Closes dialogs while the service is still attached, so a test that stopped early at a
        // failed ASSERT leaves none behind.
        dialogs.closeAll();
        dialogs.detach();
    }
    // Gives the model of the dialog now showing, or null when it is of another type; callers
    // therefore assert the pointer before using it.
    template <typename Model> Model* top() const { return qobject_cast<Model*>(dialogs.model()); }

    DialogService& dialogs = *DialogService::instance();
};

TEST_F(AddRuleDialog, ANewRuleStartsAtDomainWithTheFirstChoices)
{
    const AddRuleDialogModel form(snippet(), std::nullopt);
    // The count and the positions pin the order of the keyword list, on which the type picker's
    // indexes depend: a keyword inserted before RULE-SET would move it from 27 to 28.
    EXPECT_EQ(form.keywords().size(), 33);
    EXPECT_EQ(form.keywords().first(), "DOMAIN");
    EXPECT_EQ(form.keywords().at(27), "RULE-SET");
    EXPECT_EQ(form.typeName(), "DOMAIN");
    // Group names come first in document order, then the fixed targets, which is why the
    // preselected target is "Proxy" and not DIRECT.
    EXPECT_EQ(form.targets(), (QStringList { "Proxy", "Auto", "DIRECT", "REJECT" }));
    EXPECT_EQ(form.target(), "Proxy");
    EXPECT_EQ(form.ruleProvider(), "ads");
    EXPECT_EQ(form.subRule(), "lan");
    EXPECT_TRUE(form.content().isEmpty());
    EXPECT_FALSE(form.src() || form.noResolve());

    const AddRuleDialogModel bare(std::nullopt, std::nullopt);
    EXPECT_EQ(bare.target(), "DIRECT") << "without groups the fixed targets remain";
    EXPECT_TRUE(bare.ruleProvider().isEmpty());
}

using namespace std::chrono_literals;

// Each row: an edited line is read into the form, the form is changed to the
// row's type and fields, and confirming composes the expected line.
TEST_F(AddRuleDialog, ReadsAndComposesRuleLines)
{
    // The first half is checked straight after reading, the second is written over it before
    // confirming. The two may name different types, so a row can also cover an edit that changes
    // the type. For a SUB-RULE line, readTarget holds the sub-rule name.
    struct Case {
        QString edited;
        // What the form reads from the edited line.
        RuleAction readType;
        QString readContent, readTarget;
        bool readSrc, readNoResolve;
        // What the form composes once set to these.
        RuleAction type;
        QString content, target, provider, subRule;
        bool src, noResolve;
        QString line;
    };
    // Commas inside brackets do not split a field: "SUB-RULE,(NETWORK,tcp),lan" reads as content
    // "(NETWORK,tcp)" and name "lan". Flags are taken off whatever the type, so
    // "DOMAIN,a.com,DIRECT,src" reads src as true although composing a DOMAIN drops it, and
    // "src,no-resolve" leaves neither content nor target. When composing, RULE-SET takes its
    // middle field from the provider and not from the content, and MATCH has no middle field, so
    // "typed before" vanishes from "MATCH,Auto".
    const Case cases[] = {
        { "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", false, true,
          RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", "", "", false, true, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve" },
        { "GEOIP,CN,DIRECT,src,no-resolve", RuleAction::GEOIP, "CN", "DIRECT", true, true, RuleAction::IP_CIDR,
          "10.0.0.0/8", "DIRECT", "", "", true, true, "IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve" },
        // A field is a flag only when it is exactly one: these stay content.
        { "PROCESS-NAME,srcsync.exe,DIRECT", RuleAction::PROCESS_NAME, "srcsync.exe", "DIRECT", false, false,
          RuleAction::PROCESS_NAME, "srcsync.exe", "DIRECT", "", "", false, false, "PROCESS-NAME,srcsync.exe,DIRECT" },
        { "DOMAIN-KEYWORD,no-resolver,Proxy", RuleAction::DOMAIN_KEYWORD, "no-resolver", "Proxy", false, false,
          RuleAction::DOMAIN_KEYWORD, "no-resolver", "Proxy", "", "", false, false,
          "DOMAIN-KEYWORD,no-resolver,Proxy" },
        // Flags only go with the types that take them.
        { "DOMAIN,a.com,DIRECT,src", RuleAction::DOMAIN, "a.com", "DIRECT", true, false, RuleAction::DOMAIN, "a.com",
          "DIRECT", "", "", true, true, "DOMAIN,a.com,DIRECT" },
        { "RULE-SET,ads,REJECT,no-resolve", RuleAction::RULE_SET, "", "REJECT", false, true, RuleAction::RULE_SET,
          "ignored", "REJECT", "cn", "", false, true, "RULE-SET,cn,REJECT,no-resolve" },
        { "SUB-RULE,(NETWORK,tcp),lan", RuleAction::SUB_RULE, "(NETWORK,tcp)", "lan", false, false,
          RuleAction::SUB_RULE, "(OR,((NETWORK,udp),(DST-PORT,53)))", "ignored", "", "lan", false, false,
          "SUB-RULE,(OR,((NETWORK,udp),(DST-PORT,53))),lan" },
        { "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT", RuleAction::AND, "((NETWORK,UDP),(DST-PORT,443))", "REJECT",
          false, false, RuleAction::AND, "((NETWORK,UDP),(DST-PORT,443))", "REJECT", "", "", false, false,
          "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT" },
        { "MATCH,Proxy", RuleAction::MATCH, "", "Proxy", false, false, RuleAction::MATCH, "typed before", "Auto", "",
          "", false, false, "MATCH,Auto" },
        // An unknown keyword reads as DOMAIN.
        { "FOO,a.com,DIRECT", RuleAction::DOMAIN, "a.com", "DIRECT", false, false, RuleAction::DOMAIN_SUFFIX, "a.com",
          "DIRECT", "", "", false, false, "DOMAIN-SUFFIX,a.com,DIRECT" },
        { "src,no-resolve", RuleAction::DOMAIN, "", "", true, true, RuleAction::DST_PORT, "443", "REJECT", "", "", true,
          true, "DST-PORT,443,REJECT" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited.toStdString());
        AddRuleDialogModel form(snippet(), Rule { "id-1", c.edited });
        EXPECT_EQ(form.type(), c.readType);
        EXPECT_EQ(form.content(), c.readContent);
        // The last field of a SUB-RULE line names a sub-rule and not a target, so the row's single
        // expected value is compared with whichever field the type uses.
        EXPECT_EQ(form.isSubRule() ? form.subRule() : form.target(), c.readTarget);
        EXPECT_EQ(form.src(), c.readSrc);
        EXPECT_EQ(form.noResolve(), c.readNoResolve);

        fill(form, { c.type, c.content, c.target, c.provider, c.subRule });
        // Set for every row because fill() leaves the flags as they were read from the edited
        // line; without this, the flags of the old line would reach the composed one.
        form.setSrc(c.src);
        form.setNoResolve(c.noResolve);
        const std::optional<Rule> rule = form.submitted();
        // Stops the whole test and not just this row, since the checks below dereference the rule.
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->id, "id-1") << "an edit keeps the rule's id";
        EXPECT_EQ(rule->value, c.line);
    }
}

TEST_F(AddRuleDialog, EmptyShownFieldsFailWithTheirOwnMessage)
{
    // Unused fields hold "x" in some rows and nothing in others, to show that neither state
    // matters: RULE_SET passes with empty content, SUB_RULE with an empty target, and MATCH needs
    // only its target. The empty target in the DOMAIN row is written over the preselected DIRECT,
    // so it does fail.
    const struct {
        Fields fields;
        Errors errors;
    } cases[] = {
        { { RuleAction::DOMAIN, "", "", "x", "x" },
          { "Content cannot be empty", "Rule target cannot be empty", "", "" } },
        { { RuleAction::RULE_SET, "", "DIRECT", "", "x" }, { "", "", "Rule providers cannot be empty", "" } },
        { { RuleAction::SUB_RULE, "(NETWORK,tcp)", "", "x", "" }, { "", "", "", "Sub rule cannot be empty" } },
        { { RuleAction::MATCH, "", "DIRECT", "", "" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fields.type));
        expectErrors(std::nullopt, c.fields, c.errors);
    }
}

// The core splits a rule line at every comma and the document holds one rule
// per line: a separator typed into a one-value field would compose a rule
// other than the one the form shows (here: DIRECT in place of Proxy).
TEST_F(AddRuleDialog, AFieldThatWouldSplitTheRuleLineFails)
{
    // Two texts for content, because a comma is forbidden only where the content is a single
    // value; bracketed payloads may hold commas and are refused for line breaks alone.
    const QString contentSplit = "Content cannot contain a comma or a line break";
    const QString contentBreak = "Content cannot contain a line break";
    const QString targetSplit = "Rule target cannot contain a comma or a line break";
    // A lone carriage return counts as a line break too, even at the end, as "app.exe\r" shows.
    // The target "Proxy,no-resolve" is refused because its tail would be read back as a flag.
    const struct {
        Fields fields;
        Errors errors;
    } cases[] = {
        { { RuleAction::DOMAIN, "a.example,DIRECT", "Proxy", "", "" }, { contentSplit, "", "", "" } },
        { { RuleAction::IP_CIDR, "10.0.0.0/8\nMATCH", "Proxy", "", "" }, { contentSplit, "", "", "" } },
        { { RuleAction::PROCESS_NAME, "app.exe\r", "Proxy", "", "" }, { contentSplit, "", "", "" } },
        { { RuleAction::DOMAIN, "a.example", "Proxy,no-resolve", "", "" }, { "", targetSplit, "", "" } },
        { { RuleAction::RULE_SET, "", "Proxy", "ads,cn", "" },
          { "", "", "Rule providers cannot contain a comma or a line break", "" } },
        { { RuleAction::SUB_RULE, "(NETWORK,tcp)", "", "", "lan\nx" },
          { "", "", "", "Sub rule cannot contain a comma or a line break" } },
        // Logic payloads are comma lists of their own; only a line break fails.
        { { RuleAction::AND, "((NETWORK,UDP),(DST-PORT,443))", "REJECT", "", "" }, {} },
        { { RuleAction::OR, "((NETWORK,UDP),\n(DST-PORT,443))", "REJECT", "", "" }, { contentBreak, "", "", "" } },
        { { RuleAction::SUB_RULE, "(NETWORK,tcp)", "", "", "lan" }, {} },
        // A field the type does not show is not checked.
        { { RuleAction::MATCH, "left,over", "Proxy", "a,b", "c,d" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.content.toStdString());
        expectErrors(snippet(), c.fields, c.errors);
    }
}

TEST_F(AddRuleDialog, ANewRuleGetsAFreshIdAndAMatchRulePassesTheSanitiser)
{
    // The dialog is already showing when this returns, so its model can be fetched before the
    // answer is awaited.
    auto asked = showAddRuleDialog(snippet(), std::nullopt);
    auto* form = top<AddRuleDialogModel>();
    ASSERT_TRUE(form);
    form->setType(RuleAction::MATCH);
    form->setTarget("Auto");
    form->confirm();
    const std::optional<Rule> rule = await(std::move(asked));
    ASSERT_TRUE(rule);
    // Wants a lower-case version 4 UUID without braces: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(rule->id)
                    .hasMatch())
        << rule->id.toStdString();
    EXPECT_EQ(rule->value, "MATCH,Auto");
    // The only group is the one the rule targets, so the composed line is judged against a config
    // that really defines "Auto"; nullopt means no problem was found.
    const Json config = Json::parse(R"({ "proxy-groups": [ { "name": "Auto", "type": "select",
                                          "proxies": ["DIRECT"] } ] })");
    EXPECT_EQ(customRuleProblem(rule->value, RuleContext::of(config)), std::nullopt);
}

TEST_F(AddRuleDialog, InvalidConfirmKeepsItOpenAndDismissingAnswersNothing)
{
    auto asked = showAddRuleDialog(std::nullopt, std::nullopt);
    auto* form = top<AddRuleDialogModel>();
    ASSERT_TRUE(form);
    // Nothing was typed, so the content is empty while the target is preselected: the content
    // check alone holds the confirm back.
    form->confirm();
    EXPECT_TRUE(dialogs.open());
    EXPECT_FALSE(form->contentError().isEmpty());
    dialogs.dismiss();
    EXPECT_EQ(await(std::move(asked)), std::nullopt);
}

TEST_F(AddRuleDialog, ThePickerChangesTheTypeAndKeepsTypedText)
{
    AddRuleDialogModel form(snippet(), std::nullopt);
    form.setContent("10.0.0.0/8");
    // The form is built directly and is not a dialog itself, so the picker it opens is the dialog
    // that top() finds.
    form.pickType();
    auto* picker = top<OptionsDialogModel>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedIndex(), 0);
    EXPECT_EQ(picker->texts().at(5), "IP-CIDR");
    picker->choose(5);
    // The choice reaches the form through the event loop, so the loop has to turn before the type
    // is read.
    spin(std::chrono::milliseconds(20));
    // typeName() spells the type with an underscore, while the picker and the rule line use the
    // hyphenated keyword.
    EXPECT_EQ(form.typeName(), "IP_CIDR");
    EXPECT_TRUE(form.hasParams());
    EXPECT_EQ(form.content(), "10.0.0.0/8");

    form.pickType();
    ASSERT_TRUE(top<OptionsDialogModel>());
    dialogs.dismiss();
    spin(std::chrono::milliseconds(20));
    EXPECT_EQ(form.typeName(), "IP_CIDR") << "dismissing the picker keeps the type";
}

} // namespace
