/*
 * Checks how a node's display name is turned into a region code, a flag and a label, and how
 * country codes, flags and localized country names map to each other. A code is looked for first
 * by keyword or two-letter token and then by flag emoji, and the label and flag helpers are tested
 * on names of each sort. Country names depend on the locale held by the shared Intl instance, so
 * the tests run with a known locale and put it back.
 */
#include "common/region_label.h"
#include "l10n/intl.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// Intl is one instance for the whole process. Without the reset, the locale of one test would leak
// into later ones, and the labels expected below are the English ones.
class RegionLabelTest : public ::testing::Test {
protected:
    void SetUp() override { Intl::instance().setCurrentLocale(QStringLiteral("en")); }
    void TearDown() override { Intl::instance().reset(); }
};

} // namespace

TEST_F(RegionLabelTest, RegionOfANodeName)
{
    // In "印度 印尼 中转" India stands first, yet the result is ID because the Indonesian keyword is
    // tried earlier. In "50GB GB-2" the first GB follows a digit and is skipped, and the second
    // one gives GB.
    const struct {
        const char* name;
        const char* code; // "" = none
    } cases[] = {
        // Keyword order decides, not the keyword's position in the name.
        { "香港 01", "HK" },
        { "日本-香港", "HK" },
        { "美国 洛杉矶", "US" },
        { "印度 印尼 中转", "ID" },
        { "🇯🇵 Tokyo 02", "JP" },
        // Two capitals are a token only between non-letters.
        { "HK01", "HK" },
        { "香港HK", "HK" },
        { "[JP] relay", "JP" },
        { "JP-2", "JP" },
        { "SHK relay", "" },
        { "USA 01", "US" },
        { "UK-London", "GB" },
        { "Russia", "RU" },
        { "RUSSIA", "" },
        { "hk 01", "" },
        { "FRANCE 2", "" },
        // "GB" after a number is a data size; later occurrences still count.
        { "Node 100GB", "" },
        { "Node 100 GB", "" },
        { "GB 01", "GB" },
        { "英国GB", "GB" },
        { "50GB GB-2", "GB" },
        // No keyword: a flag emoji in the name decides.
        { "🇩🇪 Node", "DE" },
        { "Node 🇨🇭🇩🇪", "CH" },
        { "", "" },
    };
    for (const auto& c : cases) {
        // No region becomes an empty string here, which matches the "" entries of the table.
        const auto code = nodeRegionCode(QString::fromUtf8(c.name));
        EXPECT_EQ(code.value_or(QString()), QString::fromUtf8(c.code)) << c.name;
    }
}

TEST_F(RegionLabelTest, LabelsAndFlags)
{
    const auto hk = QStringLiteral("香港 01");
    // The name has a keyword but no flag, so nodeFlag returns the flag to add and withNodeFlag
    // puts it in front with a space.
    EXPECT_EQ(nodeRegionLabel(hk), QStringLiteral("🇭🇰 Hong Kong"));
    EXPECT_EQ(nodeFlag(hk), QStringLiteral("🇭🇰"));
    EXPECT_EQ(withNodeFlag(hk), QStringLiteral("🇭🇰 香港 01"));

    // A name that already shows a flag keeps it, and gets no second one.
    const auto tokyo = QStringLiteral("🇯🇵 Tokyo 02");
    EXPECT_EQ(nodeFlag(tokyo), "");
    EXPECT_EQ(withNodeFlag(tokyo), tokyo);
    EXPECT_EQ(nodeRegionLabel(tokyo), QStringLiteral("🇯🇵 Japan"));

    const auto flagOnly = QStringLiteral("🇩🇪 Node");
    // When only the flag gives the region, the label is the whole name unchanged, not the flag
    // with a country name as for Tokyo above.
    EXPECT_EQ(nodeRegionLabel(flagOnly), flagOnly);
    EXPECT_EQ(nodeFlag(flagOnly), "");

    for (const auto& none : { QStringLiteral("Node 100GB"), QString() }) {
        EXPECT_EQ(nodeRegionLabel(none), "");
        EXPECT_EQ(nodeFlag(none), "");
        EXPECT_EQ(withNodeFlag(none), none);
    }
}

TEST_F(RegionLabelTest, FlagsFromAndToCodes)
{
    // The code may be in lower case, but it must be exactly two ASCII letters; anything else gives
    // an empty string.
    EXPECT_EQ(flagFromCode(QStringLiteral("us")), QStringLiteral("🇺🇸"));
    for (const auto* bad : { "A", "USA", "U1", "", "é1" })
        EXPECT_EQ(flagFromCode(QString::fromUtf8(bad)), "") << bad;

    EXPECT_EQ(countryCodeFromFlag(QStringLiteral("x 🇺🇸 y")).value_or(""), "US");
    EXPECT_FALSE(countryCodeFromFlag(QStringLiteral("🇺 x 🇸")).has_value()) << "symbols must be adjacent";
    EXPECT_FALSE(countryCodeFromFlag(QStringLiteral("plain")).has_value());

    // One regional indicator symbol is enough here, whereas countryCodeFromFlag needs two adjacent
    // ones. An ordinary emoji does not count.
    EXPECT_TRUE(hasFlagEmoji(QStringLiteral("a🇿")));
    EXPECT_FALSE(hasFlagEmoji(QStringLiteral("🙂 no flag")));
}

TEST_F(RegionLabelTest, CountryNamesFollowTheInterfaceLanguage)
{
    // Codes are accepted in either case, and "uk" means the same as "gb". A code with no known
    // name comes back in capitals, as "xx" gives "XX".
    const struct {
        const char* locale;
        const char* code;
        const char* name;
    } cases[] = {
        { "ru_RU", "gb", "Великобритания" },
        { "zh_CN", "uk", "英国" },
        { "zh_Hant_TW", "KR", "韩国" },
        { "ja", "AE", "UAE" },
        { "ja_JP", "KR", "韓国" },
        { "en", "TR", "Türkiye" },
        { "de", "MO", "Macau" },
        { "ru", "xx", "XX" },
    };
    for (const auto& c : cases) {
        Intl::instance().setCurrentLocale(QString::fromUtf8(c.locale));
        EXPECT_EQ(countryName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name)) << c.locale << " " << c.code;
    }

    // The last case left the locale at "ru", so it is set back before the labels are checked.
    Intl::instance().setCurrentLocale(QStringLiteral("en"));
    // Any two letters get a flag, even where no country is known for them.
    EXPECT_EQ(locationLabel(QStringLiteral("xx")), QStringLiteral("🇽🇽 XX"));
    EXPECT_EQ(locationLabel(QStringLiteral("XYZ")), "XYZ") << "no flag: the name alone";
    EXPECT_EQ(locationLabel(QString()), "");
}
