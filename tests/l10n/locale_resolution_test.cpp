// Locale names: canonical forms, the fallback chain, and which catalogue a
// loaded locale ends up reading.

#include "l10n_fixture.h"

#include "l10n/app_localization_delegate.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_names.h"
#include "l10n/messages_all.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::FreshLocalization;

TEST(LocaleNames, CanonicalForm)
{
    const std::pair<QString, QString> cases[] = {
        { "zh-cn", "zh_CN" },     { "en_us", "en_US" }, { "zh_CN", "zh_CN" },           { "zh", "zh" },
        { "en-u", "en-u" },       { "C", "en_ISO" },    { "zh_Hans_CN", "zh_Hans_CN" }, { "fil-ph", "fil_PH" },
        { "english", "english" },
    };
    for (const auto& [name, canonical] : cases)
        EXPECT_EQ(LocaleNames::canonical(name), canonical) << name.toStdString();
}

TEST(LocaleNames, NameOfALocale)
{
    EXPECT_EQ(LocaleNames::nameOf({ "en", std::nullopt, std::nullopt }), "en");
    EXPECT_EQ(LocaleNames::nameOf({ "zh", std::nullopt, QString("CN") }), "zh_CN");
    EXPECT_EQ(LocaleNames::nameOf({ "zh", QString("Hans"), QString("CN") }), "zh_Hans_CN");
    EXPECT_EQ(LocaleNames::nameOf({ "zh", QString("Hans"), std::nullopt }), "zh");
}

TEST(LocaleNames, FallbackChainAgainstTheCatalogueNames)
{
    const auto known = [](const QString& name) { return MessagesAll::catalogueNames().contains(name); };
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "zh_CN", "zh_CN" },
        { "zh-cn", "zh_CN" }, // canonical form
        { "zh_Hans_CN", "zh_CN" }, // language and region, script dropped
        { "en_US", "en" }, // language alone
        { "RU", "ru" },
        { "ru_RU", "ru" },
        { "ru-RU", "ru" },
        { "ja_JP", "ja" },
        { "zh", std::nullopt },
        { "zh_TW", std::nullopt },
        { "fr_FR", std::nullopt },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(LocaleNames::verify(name, known), expected) << name.toStdString();

    // Withdrawn language codes find their partners, and "fallback" comes last.
    const auto hebrew = [](const QString& name) { return name == "he"; };
    EXPECT_EQ(LocaleNames::verify("iw", hebrew), "he");
    EXPECT_EQ(LocaleNames::verify("iw_IL", hebrew), "he");
    EXPECT_EQ(LocaleNames::verify("xx", [](const QString& name) { return name == "fallback"; }), "fallback");
    EXPECT_EQ(LocaleNames::languageOnly("invalid"), "in");
}

TEST(MessagesAll, FindsOnlyExactCatalogueNames)
{
    for (const auto* name : { "en", "ja", "ru", "zh_CN" })
        EXPECT_TRUE(MessagesAll::messagesExistFor(name)) << name;
    for (const auto* name : { "zh", "zh_cn", "en_US", "ru_RU", "ja_JP", "fallback" })
        EXPECT_FALSE(MessagesAll::messagesExistFor(name)) << name;
    EXPECT_EQ(MessagesAll::findGeneratedMessagesFor("zh_Hans_CN"), MessagesAll::findExact("zh_CN"));
    EXPECT_EQ(MessagesAll::findGeneratedMessagesFor("ru-RU"), MessagesAll::findExact("ru"));
    EXPECT_EQ(MessagesAll::findGeneratedMessagesFor("ja_JP"), MessagesAll::findExact("ja"));
}

TEST_F(FreshLocalization, LoadedLocaleReachesItsCatalogue)
{
    struct Case {
        LocaleTag locale;
        bool initialized;
        QString retry; // the text of the key "retry" afterwards
    };
    const Case cases[] = {
        { { "zh", std::nullopt, QString("CN") }, true, "重试" },
        { { "en", std::nullopt, QString("US") }, true, "Retry" },
        { { "zh", QString("Hans"), QString("CN") }, true, "重试" },
        { { "zh", std::nullopt, std::nullopt }, false, "Retry" },
        { { "zh", std::nullopt, QString("TW") }, false, "Retry" },
        { { "en", std::nullopt, std::nullopt }, true, "Retry" },
        { { "ja", std::nullopt, std::nullopt }, true, "再試行" },
        { { "ja", std::nullopt, QString("JP") }, true, "再試行" },
        { { "ru", std::nullopt, std::nullopt }, true, "Повторить" },
        { { "ru", std::nullopt, QString("RU") }, true, "Повторить" },
        { { "ru", QString("Cyrl"), QString("RU") }, true, "Повторить" },
    };
    for (const auto& c : cases) {
        Intl::instance().reset();
        const auto name = LocaleNames::canonical(LocaleNames::nameOf(c.locale));
        EXPECT_EQ(MessagesAll::initializeMessages(name), c.initialized) << name.toStdString();
        EXPECT_EQ(AppLocalizations::load(c.locale).text("retry"), c.retry) << name.toStdString();
        EXPECT_EQ(Intl::instance().currentLocale(), name);
    }
}

TEST_F(FreshLocalization, UnresolvedLocaleAfterChineseReadsEnglish)
{
    AppLocalizations::load({ "zh", std::nullopt, QString("CN") });
    EXPECT_EQ(appLocalizations().text("retry"), "重试");
    AppLocalizations::load({ "zh", std::nullopt, QString("TW") });
    EXPECT_EQ(appLocalizations().text("retry"), "Retry");
    AppLocalizations::load({ "zh", std::nullopt, QString("CN") });
    EXPECT_EQ(appLocalizations().text("retry"), "重试");
}

TEST(AppLocalizationDelegate, SupportsByLanguageOnly)
{
    const AppLocalizationDelegate delegate;
    const std::pair<LocaleTag, bool> cases[] = {
        { { "en", std::nullopt, QString("GB") }, true }, { { "zh", std::nullopt, QString("TW") }, true },
        { { "ru", std::nullopt, QString("UA") }, true }, { { "ja", std::nullopt, std::nullopt }, true },
        { { "fr", std::nullopt, std::nullopt }, false }, { { "ko", std::nullopt, QString("KR") }, false },
    };
    for (const auto& [locale, supported] : cases)
        EXPECT_EQ(delegate.isSupported(locale), supported) << locale.languageCode.toStdString();
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));
    ASSERT_EQ(AppLocalizationDelegate::supportedLocales().size(), 4);
    EXPECT_EQ(AppLocalizationDelegate::supportedLocales().last(), (LocaleTag { "zh", std::nullopt, QString("CN") }));
}
