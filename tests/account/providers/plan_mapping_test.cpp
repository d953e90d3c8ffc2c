/*
 * Checks how a plan from the panel becomes a domain plan. Its content text is either a JSON list
 * of features and labels, turned into an HTML description and a badge, or other text that passes
 * through unchanged. Description and badge are parsed by separate functions from the same text, so
 * each table row states the result of both. The second test runs the whole mapping, with its
 * number and time conversions.
 */
#include "account/providers/plan_mapping.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestivo;
using namespace kestivo::account;

namespace {

// The expected markup is compared character by character, so a change to the generated HTML needs
// the same change here and in the two helpers below. The closing tag is added by each expectation.
const QString kOpen = QStringLiteral("<div style=\"text-align:left;line-height:1.4\">");
QString supported(const QString& f)
{
    return QStringLiteral("<div style=\"margin:5px 0\"><span style=\"color:#22c55e\">✓</span>&nbsp;") + f
        + QStringLiteral("</div>");
}
QString unsupported(const QString& f)
{
    return QStringLiteral("<div style=\"margin:5px 0;color:#8a93a8\"><span>✕</span>&nbsp;<s>") + f
        + QStringLiteral("</s></div>");
}
Json label(const char* text, const char* color, const char* background)
{
    return Json { { "label", { { "text", text }, { "textColor", color }, { "background", background } } } };
}

} // namespace

TEST(PlanMappingTest, ReadsFeaturesAndBadgeFromTheContent)
{
    const QString paragraph = QStringLiteral("<p>Fast <b>nodes</b></p>");
    // Two kinds of missing description must be told apart. A list without a usable feature gives
    // none, while content that is not a proper feature list comes back as it was. Support counts
    // for 1, true and "1", but not for "yes". The badge comes from the first label with text: an
    // empty text is passed over, absent or null colours get the defaults, and a colour of the
    // wrong type ends the search, so "Later" is not used. The 300 nested brackets are well-formed
    // JSON but too deep, and so are kept as text.
    const struct {
        const char* name;
        std::optional<QString> content;
        std::optional<QString> description;
        Json metadata;
    } cases[] = {
        { "features and a badge without colours",
          QStringLiteral(R"([{"feature":"A","support":1},{"feature":"B","support":false},{"label":{"text":" Hot "}}])"),
          kOpen + supported(QStringLiteral("A")) + unsupported(QStringLiteral("B")) + QStringLiteral("</div>"),
          label("Hot", "#ffffff", "#e8542f") },
        { "support as true and as text, trimmed features",
          QStringLiteral(
              R"([{"feature":" X ","support":true},{"feature":"Y","support":"1"},{"feature":"Z","support":"yes"}])"),
          kOpen + supported(QStringLiteral("X")) + supported(QStringLiteral("Y")) + unsupported(QStringLiteral("Z"))
              + QStringLiteral("</div>"),
          Json::object() },
        { "panel markup stays as it is", paragraph, paragraph, Json::object() },
        { "an object is no feature list", QStringLiteral(R"({"feature":"A"})"), QStringLiteral(R"({"feature":"A"})"),
          Json::object() },
        { "only blank features", QStringLiteral(R"([{"feature":"   "},{"support":1},7])"), std::nullopt,
          Json::object() },
        { "labels only: no description, a coloured badge",
          QStringLiteral(R"([{"label":{"text":""}},{"label":{"text":"New","textColor":"#000","background":null}}])"),
          std::nullopt, label("New", "#000", "#e8542f") },
        { "a feature that is no text gives the content back",
          QStringLiteral(R"([{"feature":"A","support":1},{"feature":5}])"),
          QStringLiteral(R"([{"feature":"A","support":1},{"feature":5}])"), Json::object() },
        { "a badge colour that is no text spoils the badge",
          QStringLiteral(R"([{"label":{"text":"Hot","background":3}},{"label":{"text":"Later"}}])"), std::nullopt,
          Json::object() },
        { "blank", QStringLiteral("  "), std::nullopt, Json::object() },
        { "absent", std::nullopt, std::nullopt, Json::object() },
        { "nested beyond reason is plain text", QString(300, u'[') + QString(300, u']'),
          QString(300, u'[') + QString(300, u']'), Json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePlanContent(c.content), c.description);
        EXPECT_EQ(parsePlanLabel(c.content), c.metadata) << parsePlanLabel(c.content).dump();
    }
}

TEST(PlanMappingTest, MapsThePanelPlanFieldByField)
{
    boardsdk::PlanModel plan;
    plan.id = 7;
    plan.groupId = 2;
    plan.name = QStringLiteral("Pro");
    plan.transferEnable = 100.9;
    plan.show = true;
    plan.renew = true;
    plan.sort = 3;
    plan.monthPrice = 1999;
    plan.resetPrice = 500;
    plan.createdAt = 1'700'000'000;
    plan.content = QStringLiteral(R"([{"feature":"A","support":1},{"label":{"text":"Hot"}}])");
    const DomainPlan mapped = mapPlan(plan);
    EXPECT_EQ(mapped.id, 7);
    EXPECT_EQ(mapped.groupId, 2);
    // The fraction is cut off, not rounded: 100.9 gives 100. The negative case further down shows
    // the direction, as -3.7 becomes -3 and not -4.
    EXPECT_EQ(mapped.transferQuota, 100);
    EXPECT_TRUE(mapped.isVisible);
    EXPECT_TRUE(mapped.renewable);
    EXPECT_EQ(mapped.sort, 3);
    EXPECT_EQ(mapped.monthlyPrice, 1999);
    EXPECT_EQ(mapped.resetPrice, 500);
    // A price the panel did not send stays absent and does not turn into 0, which would read as
    // free.
    EXPECT_FALSE(mapped.yearlyPrice);
    EXPECT_TRUE(mapped.tags.isEmpty());
    ASSERT_TRUE(mapped.createdAt);
    EXPECT_EQ(mapped.createdAt->microsecondsSinceEpoch(), 1'700'000'000'000'000);
    // The panel's seconds are scaled by 1,000,000 to the same instant, and the result is marked as
    // local time, not UTC.
    EXPECT_FALSE(mapped.createdAt->isUtc());
    EXPECT_FALSE(mapped.updatedAt);
    EXPECT_EQ(mapped.description, kOpen + supported(QStringLiteral("A")) + QStringLiteral("</div>"));
    EXPECT_EQ(mapped.metadata, label("Hot", "#ffffff", "#e8542f"));

    plan.transferEnable = -3.7;
    EXPECT_EQ(mapPlan(plan).transferQuota, -3);
    // None of these has an integer value to cut down to: two are not finite and 1e300 is far
    // beyond 64 bits. Converting such a double to an integer is undefined in C++, so the mapping
    // has to refuse it first.
    for (const double bad :
         { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300 }) {
        plan.transferEnable = bad;
        EXPECT_THROW(mapPlan(plan), std::invalid_argument) << bad;
    }
}
