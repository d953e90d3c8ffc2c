/*
 * Checks the tables that turn enum values into names, JSON names and rule keywords and back,
 * together with properties derived from the values. Most checks compare a lookup with a fixed
 * expectation, and some walk through all values of an enum so that additions are covered too. One
 * check finishes only while the process exits, after the test itself has ended.
 */
#include "enum/enums.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestivo;

namespace exit_probe {
// An enum of its own, so that no other test can touch its tables before the probe below is built.
KESTIVO_ENUM(ExitProbe, first, second)
KESTIVO_ENUM_JSON_NAMES(ExitProbe, "one", "two")
} // namespace exit_probe

namespace {
/// Reads the names while the process exits, as a provider held in a static
/// logs while it goes.
struct NamesAtExit {
    // By now the test has ended, so an EXPECT would come too late; abort makes the process itself
    // fail.
    ~NamesAtExit()
    {
        using exit_probe::ExitProbe;
        if (enumName(ExitProbe::second) != QLatin1String("second")
            || enumJsonName(ExitProbe::second) != QLatin1String("two"))
            std::abort();
    }
};
} // namespace

/// Statics go in the reverse order they were built: one built before the
/// first use of a table still reads it at exit (the sanitizer build catches
/// a table already gone).
TEST(Enums, NamesReadFromAStaticBuiltBeforeThemAtExit)
{
    // The probe must be built before the first lookup. Tables created by the lines below would
    // then be destroyed before it, if they are destroyed at all, and its destructor would read
    // them afterwards. Swapping the order would no longer exercise this case.
    static NamesAtExit probe;
    EXPECT_EQ(enumName(exit_probe::ExitProbe::second), QStringLiteral("second"));
    EXPECT_EQ(enumJsonName(exit_probe::ExitProbe::first), QStringLiteral("one"));
}

TEST(Enums, NamesTextAndJsonNames)
{
    EXPECT_EQ(enumText(Mode::rule), QStringLiteral("Mode.rule"));
    EXPECT_EQ(enumText(LogLevel::app), QStringLiteral("LogLevel.app"));
    EXPECT_EQ(enumJsonName(DnsMode::fakeIp), QStringLiteral("fake-ip"));
    // Only the JSON name is accepted, not the enumerator's own name; the match also respects case,
    // as "Direct" shows below.
    EXPECT_EQ(enumFromJsonName<DnsMode>(QStringLiteral("fakeIp")), std::nullopt);
    EXPECT_EQ(enumFromJsonName<ExternalControllerStatus>(QString()), ExternalControllerStatus::close);
    // "delete" is a C++ keyword and cannot name an enumerator, so here the two names have to
    // differ.
    EXPECT_EQ(enumJsonName(ChipType::remove), QStringLiteral("delete"));
    EXPECT_EQ(enumFromJsonName<Mode>(QStringLiteral("Direct")), std::nullopt);
    EXPECT_EQ(enumValues<RuleAction>().size(), 33);
    EXPECT_EQ(enumIndex(LogLevel::app), 5);
}

TEST(Enums, DerivedProperties)
{
    EXPECT_EQ(groupTypeValueList(),
              (QStringList { "Selector", "URLTest", "Fallback", "LoadBalance", "Relay", "Smart" }));
    // Going through all values means that a group type added later must either answer false or be
    // listed here.
    for (auto type : enumValues<GroupType>()) {
        const bool computed = type == GroupType::URLTest || type == GroupType::Fallback || type == GroupType::Smart;
        EXPECT_EQ(isComputedSelected(type), computed) << enumName(type).toStdString();
    }
    // Seven actions take parameters; each other action must answer false.
    QSet<RuleAction> withParams { RuleAction::GEOIP,   RuleAction::IP_ASN,   RuleAction::SRC_IP_ASN,
                                  RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX,
                                  RuleAction::RULE_SET };
    for (auto action : enumValues<RuleAction>())
        EXPECT_EQ(hasParams(action), withParams.contains(action)) << enumName(action).toStdString();

    // The three modes form a ring, so three steps from rule lead back to rule.
    EXPECT_EQ(nextMode(Mode::rule), Mode::global);
    EXPECT_EQ(nextMode(Mode::global), Mode::direct);
    EXPECT_EQ(nextMode(Mode::direct), Mode::rule);
}

TEST(Enums, RuleKeywords)
{
    const std::pair<RuleAction, const char*> cases[] = {
        { RuleAction::DOMAIN, "DOMAIN" },     { RuleAction::DOMAIN_SUFFIX, "DOMAIN-SUFFIX" },
        { RuleAction::IP_CIDR6, "IP-CIDR6" }, { RuleAction::PROCESS_NAME_REGEX, "PROCESS-NAME-REGEX" },
        { RuleAction::SUB_RULE, "SUB-RULE" }, { RuleAction::RULE_SET, "RULE-SET" },
        { RuleAction::MATCH, "MATCH" },
    };
    for (const auto& [action, keyword] : cases) {
        EXPECT_EQ(ruleKeyword(action), QLatin1String(keyword));
        EXPECT_EQ(ruleActionFromKeyword(QLatin1String(keyword)), action);
    }
    // Keywords use dashes where enumerators use underscores, and reading accepts only the dashed
    // form.
    EXPECT_EQ(ruleActionFromKeyword(QStringLiteral("DOMAIN_SUFFIX")), std::nullopt);
}
