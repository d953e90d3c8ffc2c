// The interface language as the application applies it: the setting, the
// change signal, QML's lookup and the panel content language.

#include "l10n_fixture.h"

#include "l10n/localization.h"
#include "l10n/panel_content_language.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::FreshLocalization;

TEST_F(FreshLocalization, LanguageSettingChoosesTheInterfaceLanguage)
{
    struct Case {
        std::optional<QString> setting;
        QString localeName;
        QString exit;
        QString contentLanguage;
    };
    const Case cases[] = {
        { std::nullopt, "zh_CN", "退出", "zh-CN" },
        { "zh_CN", "zh_CN", "退出", "zh-CN" },
        { "en", "en", "Exit", "en-US" },
        { "en-US", "en_US", "Exit", "en-US" },
        { "ru", "ru", "Exit", "ru-RU" }, // until the Russian catalogue ships
        { "ja", "ja", "Exit", "en-US" },
        { "zh_Hant_TW", "zh_Hant_TW", "Exit", "zh-TW" },
        { "a-b-c-d", "zh_CN", "退出", "zh-CN" }, // does not parse: the default
    };
    auto& localization = Localization::instance();
    for (const auto& c : cases) {
        localization.applyLanguageSetting(c.setting);
        const auto label = c.setting.value_or("(none)").toStdString();
        EXPECT_EQ(localization.localeName(), c.localeName) << label;
        EXPECT_EQ(localization.t("exit"), c.exit) << label;
        EXPECT_EQ(localization.panelContentLanguage(), c.contentLanguage) << label;
        EXPECT_EQ(currentPanelContentLanguage(), c.contentLanguage) << label;
    }
}

TEST_F(FreshLocalization, LanguageChangedFiresOnlyWhenTheLanguageMoves)
{
    auto& localization = Localization::instance();
    localization.applyLanguageSetting(QString("en"));
    int changed = 0;
    const auto connection = QObject::connect(&localization, &Localization::languageChanged, [&] { ++changed; });
    localization.applyLanguageSetting(QString("en"));
    EXPECT_EQ(changed, 0);
    localization.applyLanguageSetting(QString("zh_CN"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(localization.t("trayConnectivityResult", { 120 }), "连通性测试：120 ms");
    localization.applyLanguageSetting(std::nullopt);
    EXPECT_EQ(changed, 1);
    QObject::disconnect(connection);
}

TEST_F(FreshLocalization, QmlArgumentsTakeTheirTextForms)
{
    auto& localization = Localization::instance();
    localization.applyLanguageSetting(QString("en"));
    // QML numbers arrive as doubles: whole ones read as integers.
    EXPECT_EQ(localization.t("trayConnectivityResult", { 120.0 }), "Connectivity Test: 120 ms");
    EXPECT_EQ(localization.t("trafficRateLabel", { 1.5 }), "Rate: 1.5x");
    EXPECT_EQ(localization.t("mineOnlineDevicesCountLimit", { 3, QString("5") }), "3 / 5");
    QString viaMetaObject;
    ASSERT_TRUE(QMetaObject::invokeMethod(&localization, "t", Q_RETURN_ARG(QString, viaMetaObject),
                                          Q_ARG(QString, "nodeCountLabel"), Q_ARG(QVariantList, { 12 })));
    EXPECT_EQ(viaMetaObject, "12 nodes");
}

TEST(PanelContentLanguage, FollowsTheLocaleName)
{
    const std::pair<QString, QString> cases[] = {
        { "zh_Hant_HK", "zh-TW" }, { "zh", "zh-CN" }, { "zh_CN", "zh-CN" }, { "zh_TW", "zh-TW" },
        { "ru", "ru-RU" },         { "ja", "en-US" }, { "en_US", "en-US" },
    };
    for (const auto& [locale, tag] : cases)
        EXPECT_EQ(panelContentLanguage(locale), tag) << locale.toStdString();
}
