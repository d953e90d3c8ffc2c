#include "common/build_values.h"
#include "common/constant.h"
#include "state/app_bootstrap.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/fixed_list.h"
#include "state_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>

using namespace kestivo;
using kestivo::test::await;

namespace {
class Bootstrap : public test::StateFixture {
protected:
    void storeText(const QString& key, const QString& text) { store->setString(key, text); }
};
} // namespace

TEST_F(Bootstrap, FirstStartTakesTheDefaultsAndRecordsTheVersion)
{
    await(global->initApp(10));
    EXPECT_FALSE(global->showPreBanner);
    EXPECT_EQ(global->config(), AppBootstrap::fallbackConfig());
    EXPECT_FALSE(store->containsKey(QStringLiteral("config")));
    EXPECT_EQ(store->getBool(QStringLiteral("migrated_test_url_cloudflare_v1")), true);
    EXPECT_EQ(store->getString(QStringLiteral("zuvi_last_run_version")), QStringLiteral("2.1.0"));
    EXPECT_FALSE(store->containsKey(QStringLiteral("zuvi_pending_upgrade_reimport")));
    EXPECT_EQ(global->appState().version, 10);
    EXPECT_EQ(global->appState().logs->maxLength(), 500);
    EXPECT_EQ(global->appState().traffics->maxLength(), 30);
}

TEST_F(Bootstrap, AnUpgradeIsFlaggedForReimport)
{
    storeText(QStringLiteral("zuvi_last_run_version"), QStringLiteral("2.0.0"));
    await(global->initApp(10));
    EXPECT_EQ(store->getBool(QStringLiteral("zuvi_pending_upgrade_reimport")), true);
    EXPECT_EQ(store->getString(QStringLiteral("zuvi_last_run_version")), QStringLiteral("2.1.0"));

    EXPECT_FALSE(AppBootstrap::isUpgrade(std::nullopt, QStringLiteral("2.1.0")));
    EXPECT_FALSE(AppBootstrap::isUpgrade(QStringLiteral("2.1.0"), QStringLiteral("0.0.0")));
    EXPECT_TRUE(AppBootstrap::isUpgrade(QStringLiteral("2.1.0"), QStringLiteral("2.0.0")));
    await(bootstrap->recordVersionAndDetectUpgrade(QStringLiteral("0.0.0")));
    EXPECT_EQ(store->getString(QStringLiteral("zuvi_last_run_version")), QStringLiteral("2.1.0"));
}

TEST_F(Bootstrap, TheLegacyTestAddressIsReplacedOnce)
{
    Config stored;
    stored.appSetting.testUrl = QStringLiteral(" https://www.gstatic.com/generate_204");
    ASSERT_TRUE(await(prefs->saveConfig(stored)));
    EXPECT_EQ(await(bootstrap->loadConfig(false)).appSetting.testUrl, AppSettingProps {}.testUrl);
    EXPECT_EQ(await(prefs->getConfig())->appSetting.testUrl, AppSettingProps {}.testUrl);
    EXPECT_EQ(store->getBool(QStringLiteral("migrated_test_url_cloudflare_v1")), true);

    ASSERT_TRUE(await(prefs->saveConfig(stored)));
    EXPECT_EQ(await(bootstrap->loadConfig(false)).appSetting.testUrl, stored.appSetting.testUrl);
}

// The delay-test address a build ships (the demo's points at its stand-in
// panel): it replaces the defaults, never an address the user chose, and a
// start whose shipped address moved or is gone moves a followed one along.
TEST_F(Bootstrap, TheShippedTestAddressReplacesOnlyTheDefaults)
{
    const BuildValues kept = BuildValues::instance();
    const QString key = QString::fromLatin1(AppBootstrap::kShippedTestUrlKey);
    const QString builtIn = config_defaults::testUrl;
    const QString first = QStringLiteral("http://127.0.0.1:41000/generate_204");
    const QString moved = QStringLiteral("http://127.0.0.1:42000/generate_204");
    const QString chosen = QStringLiteral("http://probe.example/generate_204");
    const auto ship = [&](const std::optional<QString>& value) {
        if (value)
            BuildValues::instance().set(key, *value);
        else
            BuildValues::instance().remove(key);
    };
    const auto startWith = [&](const std::optional<QString>& stored) {
        if (stored) {
            Config config;
            config.appSetting.testUrl = *stored;
            EXPECT_TRUE(await(prefs->saveConfig(config)));
        }
        return await(bootstrap->loadConfig(false)).appSetting.testUrl;
    };

    ship(first);
    EXPECT_EQ(AppBootstrap::shippedTestUrl(), first);
    EXPECT_EQ(startWith(std::nullopt), first) << "first start";
    // Nothing of the configuration is saved for it.
    EXPECT_FALSE(store->containsKey(QStringLiteral("config")));
    EXPECT_EQ(startWith(builtIn), first);
    EXPECT_EQ(startWith(chosen), chosen);
    EXPECT_EQ(startWith(first), first);
    ship(moved);
    EXPECT_EQ(startWith(first), moved) << "an address followed before moves on";
    EXPECT_EQ(startWith(chosen), chosen);
    ship(std::nullopt);
    EXPECT_EQ(startWith(moved), builtIn) << "a build without one goes back to the built-in default";
    EXPECT_EQ(startWith(first), first) << "no longer followed: the user's now";

    for (const char* refused : { "", "  ", "ftp://127.0.0.1/generate_204", "http:///generate_204", "not a url",
                                 "http://user:secret@127.0.0.1/generate_204" }) {
        ship(QString::fromLatin1(refused));
        EXPECT_EQ(AppBootstrap::shippedTestUrl(), builtIn) << refused;
    }
    ship(QStringLiteral("http://127.0.0.1/") + QString(2048, u'a'));
    EXPECT_EQ(AppBootstrap::shippedTestUrl(), builtIn) << "too long";
    BuildValues::instance() = kept;
}

TEST_F(Bootstrap, ALegacyCorePatchMovesIntoTheConfiguration)
{
    ClashConfig legacy;
    legacy.mixedPort = 7999;
    storeText(QStringLiteral("clash_config"), QString::fromStdString(legacy.toJson().dump()));
    await(global->initApp(10));
    EXPECT_EQ(global->config().patchClashConfig.mixedPort, 7999);
    EXPECT_FALSE(store->containsKey(QStringLiteral("clash_config")));
    Preferences reopened(reopenStore());
    EXPECT_EQ(await(reopened.getConfig())->patchClashConfig.mixedPort, 7999);
}

TEST_F(Bootstrap, ABadLegacyCorePatchNeverDropsTheStoredConfiguration)
{
    Config stored;
    stored.patchClashConfig.mixedPort = 7111;
    ASSERT_TRUE(await(prefs->saveConfig(stored)));
    storeText(QStringLiteral("clash_config"), QStringLiteral("{broken"));
    await(global->initApp(10));
    EXPECT_EQ(global->config().patchClashConfig.mixedPort, 7111);
    EXPECT_TRUE(store->containsKey(QStringLiteral("clash_config")));
}

TEST_F(Bootstrap, ACorruptConfigurationSurvivesAsideAfterASettingChanges)
{
    const QString damaged = QStringLiteral("{\"profiles\": [{\"id\": \"1\", \"url\": \"https://x\"");
    storeText(QStringLiteral("config"), damaged);
    EXPECT_ANY_THROW(await(global->initApp(10)));
    EXPECT_EQ(global->config(), AppBootstrap::fallbackConfig());
    EXPECT_FALSE(global->showPreBanner);

    holders->get(windowSettingProvider).updateState([](WindowProps w) {
        w.width = 800;
        return w;
    });
    controller->savePreferences();
    EXPECT_EQ(await(Preferences(reopenStore()).getConfig())->windowProps.width, 800);

    QFile aside(storePath + QStringLiteral(".config.corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(aside.readAll()), damaged);
    EXPECT_EQ(aside.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A second bad start keeps the first copy too.
    storeText(QStringLiteral("config"), QStringLiteral("[]"));
    EXPECT_ANY_THROW(await(bootstrap->loadConfig(false)));
    EXPECT_TRUE(QFile::exists(storePath + QStringLiteral(".config.corrupt.1")));
}

TEST_F(Bootstrap, AConfigurationNestedTooDeepIsRefusedAndKeptAside)
{
    const QString deep = QStringLiteral("{\"profiles\": ") + QString(100000, u'[') + QString(100000, u']') + u'}';
    storeText(QStringLiteral("config"), deep);
    storeText(QStringLiteral("clash_config"), deep);
    EXPECT_THROW(await(bootstrap->loadConfig(false)), std::exception);
    QFile aside(storePath + QStringLiteral(".config.corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(aside.readAll()), deep);
    EXPECT_THROW(await(prefs->getClashConfig()), std::exception);
}

TEST_F(Bootstrap, AConfigurationStoredAsAnotherTypeIsKeptAside)
{
    // Not text at all: neither a first start nor a value the next save may replace.
    for (const QByteArray& value :
         { QByteArrayLiteral("{\"profiles\": [{\"id\": \"1\"}]}"), QByteArrayLiteral("42") }) {
        QFile file(storePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"config\": " + value + "}");
        file.close();
        Preferences reopened(reopenStore());
        AppBootstrap boot(reopened);
        EXPECT_THROW(await(boot.loadConfig(false)), std::exception);
        QFile aside(storePath + QStringLiteral(".config.corrupt"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(Json::parse(aside.readAll().toStdString()), Json::parse(value.toStdString()));
        aside.remove();
    }
}

TEST_F(Bootstrap, TheLanguageDefaultsToChineseOfChina)
{
    const LocaleTag locale = AppBootstrap::resolveDefaultLocale(Config {});
    EXPECT_EQ(locale.languageCode, QStringLiteral("zh"));
    EXPECT_EQ(locale.countryCode, QStringLiteral("CN"));
    Config english;
    english.appSetting.locale = QStringLiteral("en");
    EXPECT_EQ(AppBootstrap::resolveDefaultLocale(english).languageCode, QStringLiteral("en"));
}

TEST_F(Bootstrap, UserAgentFollowsOverrideThenPatchThenVersion)
{
    global->setPackageInfo(PackageInfo { {}, QStringLiteral("2.3.1"), {} });
    EXPECT_EQ(global->ua(), QStringLiteral("Zuvi/v2.3.1"));
    global->setConfig(
        global->config().copyWith([](Config& c) { c.patchClashConfig.globalUa = QStringLiteral("ab\u00e9c\td"); }));
    EXPECT_EQ(global->ua(), QStringLiteral("abc\td"));
    global->setUaOverride(QStringLiteral("zuvi"));
    EXPECT_EQ(global->ua(), QStringLiteral("zuvi"));
    global->setUaOverride(QString());
    EXPECT_EQ(global->ua(), QStringLiteral("abc\td"));
    global->setConfig(
        global->config().copyWith([](Config& c) { c.patchClashConfig.globalUa = QStringLiteral("\u00e9\u00e9"); }));
    EXPECT_EQ(global->ua(), QStringLiteral("Zuvi"));
}
