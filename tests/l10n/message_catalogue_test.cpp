// The key list and the two catalogues shipped with the program: the key set,
// its order, the templates, and that both languages agree on every key.

#include "l10n/app_localizations.h"
#include "l10n/message_key_list.h"
#include "l10n/message_lookup.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

QSet<int> placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d)\\}"));
    QSet<int> found;
    for (const auto& match : placeholder.globalMatch(text))
        found.insert(match.captured(1).toInt());
    return found;
}

QStringList keyNames()
{
    QStringList names;
    for (const auto& key : MessageKeyList::instance().keys())
        names << key.key;
    return names;
}

} // namespace

TEST(MessageKeyList, HoldsTheDistinctKeysInCodeUnitOrder)
{
    const auto names = keyNames();
    ASSERT_EQ(names.size(), 1588);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 1588);
    auto sorted = names;
    std::sort(sorted.begin(), sorted.end()); // QString's operator< compares UTF-16 code units
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.first(), "about");
    EXPECT_EQ(names.last(), "zoom");
    for (const auto& [before, after] : { std::pair { "addYourNode", "addedOriginRules" },
                                         { "xboard24HourCustomerService", "xboardAccountBalance" },
                                         { "zh_CN", "zoom" },
                                         { "connectTimeoutReset", "connected" } })
        EXPECT_LT(names.indexOf(before), names.indexOf(after)) << before << " / " << after;
}

TEST(MessageKeyList, NumbersTheTemplatesInKeyOrder)
{
    QStringList templates;
    QStringList twoArguments;
    for (const auto& key : MessageKeyList::instance().keys()) {
        if (!key.isTemplate())
            continue;
        EXPECT_EQ(key.templateId, templates.size()) << key.key.toStdString();
        templates << key.key;
        if (key.argCount == 2)
            twoArguments << key.key;
    }
    ASSERT_EQ(templates.size(), 107);
    EXPECT_EQ(templates.first(), "appRoutingRuleModeOnly");
    EXPECT_EQ(templates[57], "recentPendingOrderBody");
    EXPECT_EQ(templates.last(), "xboardRunningTime");
    EXPECT_EQ(twoArguments,
              QStringList({ "cancelOrdersPartialFailed", "mineKickOthersPartial", "mineOnlineDevicesCountLimit",
                            "recentPendingOrderBody" }));
}

TEST(MessageCatalogues, HoldEveryKeyInListOrderWithMatchingPlaceholders)
{
    const auto names = keyNames();
    const auto* english = MessageLookup::forLocale("en");
    const auto* chinese = MessageLookup::forLocale("zh_CN");
    ASSERT_TRUE(english && chinese);
    EXPECT_EQ(english->keys(), names);
    EXPECT_EQ(chinese->keys(), names);
    for (const auto& key : MessageKeyList::instance().keys()) {
        QSet<int> expected;
        for (int i = 0; i < key.argCount; ++i)
            expected.insert(i);
        const auto englishText = *english->rawText(key.key);
        const auto chineseText = *chinese->rawText(key.key);
        EXPECT_FALSE(englishText.isEmpty()) << key.key.toStdString();
        EXPECT_FALSE(chineseText.isEmpty()) << key.key.toStdString();
        EXPECT_EQ(placeholders(englishText), expected) << "en " << key.key.toStdString();
        EXPECT_EQ(placeholders(chineseText), expected) << "zh_CN " << key.key.toStdString();
        // A text has line breaks in both languages or in neither.
        EXPECT_EQ(englishText.contains(u'\n'), chineseText.contains(u'\n')) << key.key.toStdString();
    }
}

TEST(MessageCatalogues, NamedTemplateMethodsCoverEveryTemplateWithItsArity)
{
    QStringList named;
    QList<int> arity;
#define KESTIVO_NAME_1(name) named << #name, arity << 1;
#define KESTIVO_NAME_2(name) named << #name, arity << 2;
    KESTIVO_L10N_TEMPLATES_1(KESTIVO_NAME_1)
    KESTIVO_L10N_TEMPLATES_2(KESTIVO_NAME_2)
#undef KESTIVO_NAME_1
#undef KESTIVO_NAME_2
    QMap<QString, int> fromMacros;
    for (qsizetype i = 0; i < named.size(); ++i)
        fromMacros.insert(named[i], arity[i]);
    QMap<QString, int> fromKeyList;
    for (const auto& key : MessageKeyList::instance().keys()) {
        if (key.isTemplate())
            fromKeyList.insert(key.key, key.argCount);
    }
    EXPECT_EQ(fromMacros, fromKeyList);
}

TEST(MessageCatalogues, KeepEdgeBlanksLineBreaksAndSharedTexts)
{
    const auto* english = MessageLookup::forLocale("en");
    const auto* chinese = MessageLookup::forLocale("zh_CN");
    EXPECT_EQ(english->evaluate("domainLabel"), "Domain: ");
    EXPECT_EQ(english->evaluate("noAccountYet"), "No account yet? ");
    EXPECT_EQ(chinese->evaluate("noAccountYet"), "没有账号? ");
    EXPECT_EQ(english->rawText("subFormatErrorGuide")->count(u'\n'), 4);
    EXPECT_EQ(english->evaluate("zh_CN"), "Simplified Chinese");
    EXPECT_EQ(chinese->evaluate("zh_CN"), "中文简体");
    for (const auto* key : { "fallback", "url" })
        EXPECT_EQ(english->evaluate(key), chinese->evaluate(key)) << key;
    EXPECT_FALSE(english->evaluate("Default").has_value());
}

TEST(MessageCatalogues, AreBuiltOncePerLanguage)
{
    EXPECT_EQ(MessageLookup::forLocale("en"), MessageLookup::forLocale("en"));
    EXPECT_NE(MessageLookup::forLocale("en"), MessageLookup::forLocale("zh_CN"));
    EXPECT_EQ(MessageLookup::forLocale("fr"), nullptr);
    EXPECT_EQ(MessageLookup::forLocale("../keys"), nullptr);
}
