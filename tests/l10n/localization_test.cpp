// The interface language as the application applies it: the setting, the
// change signal, QML's lookup and the panel content language.

#include "l10n_fixture.h"

#include "l10n/localization.h"
#include "l10n/panel_content_language.h"

#include "l10n/app_localizations.h"
#include "l10n/message_arg.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace kestivo;
using kestivo::test::FreshLocalization;

// The rows run against one shared instance without a reset between them, so each row also tests a
// switch away from the language the row before it left in place.
TEST_F(FreshLocalization, LanguageSettingChoosesTheInterfaceLanguage)
{
    struct Case {
        // An empty optional stands for a setting that was never stored, which has to give the same
        // result as an explicit "zh_CN".
        std::optional<QString> setting;
        QString localeName;
        QString exit;
        QString contentLanguage;
    };
    // Interface text and panel language are resolved separately, so they may differ. "ja" shows
    // Japanese text but asks panels for "en-US", while "zh_Hant_TW" keeps its full locale name,
    // shows English text and still asks for "zh-TW". A region is kept in the locale name with an
    // underscore: "en-US" becomes "en_US".
    const Case cases[] = {
        { std::nullopt, "zh_CN", "退出", "zh-CN" },
        { "zh_CN", "zh_CN", "退出", "zh-CN" },
        { "en", "en", "Exit", "en-US" },
        { "en-US", "en_US", "Exit", "en-US" },
        { "ru", "ru", "Выход", "ru-RU" },
        { "ru-RU", "ru_RU", "Выход", "ru-RU" },
        { "ja", "ja", "終了", "en-US" },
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
        // The free function has to agree with the member after every change of setting.
        EXPECT_EQ(currentPanelContentLanguage(), c.contentLanguage) << label;
    }
}

TEST_F(FreshLocalization, LanguageChangedFiresOnlyWhenTheLanguageMoves)
{
    auto& localization = Localization::instance();
    // Set before the signal is connected, so that the move from the fixture's starting language is
    // not counted.
    localization.applyLanguageSetting(QString("en"));
    int changed = 0;
    const auto connection = QObject::connect(&localization, &Localization::languageChanged, [&] { ++changed; });
    localization.applyLanguageSetting(QString("en"));
    EXPECT_EQ(changed, 0);
    localization.applyLanguageSetting(QString("zh_CN"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(localization.t("trayConnectivityResult", { 120 }), "连通性测试：120 ms");
    // No setting resolves to zh_CN, which is already in use, so the count stays at 1: the signal
    // follows the resolved language, not the setting's text.
    localization.applyLanguageSetting(std::nullopt);
    EXPECT_EQ(changed, 1);
    // The lambda holds a reference to the local counter, while the sender is shared and outlives
    // this test. A connection left in place would write to a dead variable on the next change.
    QObject::disconnect(connection);
}

TEST_F(FreshLocalization, QmlArgumentsTakeTheirTextForms)
{
    auto& localization = Localization::instance();
    localization.applyLanguageSetting(QString("en"));
    // QML numbers arrive as doubles: whole ones read as integers.
    EXPECT_EQ(localization.t("trayConnectivityResult", { 120.0 }), "Connectivity Test: 120 ms");
    EXPECT_EQ(localization.t("trafficRateLabel", { 1.5 }), "Rate: 1.5x");
    // An int and a text may share one list; the text goes in as it stands.
    EXPECT_EQ(localization.t("mineOnlineDevicesCountLimit", { 3, QString("5") }), "3 / 5");
    QString viaMetaObject;
    // Calls by name through the meta-object, as QML does. The call fails unless the method is
    // invokable and takes these argument types.
    ASSERT_TRUE(QMetaObject::invokeMethod(&localization, "t", Q_RETURN_ARG(QString, viaMetaObject),
                                          Q_ARG(QString, "nodeCountLabel"), Q_ARG(QVariantList, { 12 })));
    EXPECT_EQ(viaMetaObject, "12 nodes");
}

TEST_F(FreshLocalization, QmlArgumentNumbersOutsideTheIntegersKeepTheirNumberForm)
{
    const double huge = 1e300;
    // The largest is 9223372036854775807, about 9.22e18. Converting a larger double to a 64-bit
    // integer is undefined in C++, so such values have to be caught before the conversion and keep
    // their exponent form.
    const double beyond = 9.3e18; // past the largest 64-bit integer
    const struct {
        QVariant value;
        QString text;
    } cases[] = {
        { QVariant(120.0), "120" },
        { QVariant(-4.0), "-4" },
        { QVariant(1.5), "1.5" },
        { QVariant(std::numeric_limits<double>::quiet_NaN()), "nan" },
        { QVariant(std::numeric_limits<double>::infinity()), "inf" },
        { QVariant(-std::numeric_limits<double>::infinity()), "-inf" },
        { QVariant(huge), "1e+300" },
        { QVariant(beyond), "9.3e+18" },
        { QVariant(-beyond), "-9.3e+18" },
        { QVariant(9007199254740992.0), "9007199254740992" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageArg::fromVariant(c.value).text(), c.text) << c.value.toDouble();
}

TEST_F(FreshLocalization, QmlBindingsFollowTheLanguage)
{
    auto& localization = Localization::instance();
    localization.applyLanguageSetting(QString("en"));
    QQmlEngine engine;
    // Has to precede setData, which compiles the text and resolves its imports.
    engine.addImportPath(QStringLiteral(KESTIVO_BIN_DIR "/../qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Kestivo
        QtObject {
            property string title: Localization.texts.t("settings")
            property string count: Localization.texts.t("nodeCountLabel", [3])
        }
    )",
                      QUrl());
    // Declared after the engine and the component, so the object is destroyed before both.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("title").toString(), "Settings");
    EXPECT_EQ(object->property("count").toString(), "3 nodes");
    localization.applyLanguageSetting(QString("zh_CN"));
    EXPECT_EQ(object->property("title").toString(), "设置") << "the binding re-evaluates on a language change";
    EXPECT_NE(object->property("count").toString(), "3 nodes");
}

TEST_F(FreshLocalization, SimpleMessagesHaveGeneratedKeyConstants)
{
    EXPECT_EQ(appLocalizations().text(msg::retry), "Retry") << "English before any load";
    Localization::instance().applyLanguageSetting(QString("zh_CN"));
    EXPECT_EQ(appLocalizations().text(msg::settings), "设置");
    EXPECT_EQ(msg::delete_.name(), "delete") << "a key that is a C++ keyword";
}

TEST(PanelContentLanguage, FollowsTheLocaleName)
{
    // Script and region both count: "zh_Hant_HK" and "zh_TW" give "zh-TW", and a bare "zh" gives
    // "zh-CN". A language without a tag of its own, such as "ja", falls to "en-US".
    const std::pair<QString, QString> cases[] = {
        { "zh_Hant_HK", "zh-TW" }, { "zh", "zh-CN" }, { "zh_CN", "zh-CN" }, { "zh_TW", "zh-TW" },
        { "ru", "ru-RU" },         { "ja", "en-US" }, { "en_US", "en-US" },
    };
    for (const auto& [locale, tag] : cases)
        EXPECT_EQ(panelContentLanguage(locale), tag) << locale.toStdString();
}
