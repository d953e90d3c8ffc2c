/*
 * Checks Preferences on top of a JSON file store in a temporary directory: how a stored
 * configuration is read back, how damaged text and outside edits are met, and what happens with no
 * store at all. Tests put data in through the store or straight into its file, read it through
 * prefs, and look into the store again for what was saved.
 */
#include "state/preferences.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::await;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
        prefs = std::make_unique<Preferences>(store);
        // The lambda reads the member at each call, so the platform's answer is not fixed when the
        // fixture is set up.
        prefs->setPlatformIsDark([this] { return dark; });
    }
    void storeConfig(ThemeMode mode)
    {
        Config config;
        config.themeProps.themeMode = mode;
        // The configuration is kept as JSON text inside a string value, so it is encoded a second
        // time when the store writes its own file.
        store->setString(QStringLiteral("config"), QString::fromStdString(config.toJson().dump()));
    }
    ThemeMode storedMode() const
    {
        // Dereferences the stored text unchecked, so a configuration must have been stored before
        // this is called.
        return Config::fromJson(Json::parse(store->getString(QStringLiteral("config"))->toStdString()))
            .themeProps.themeMode;
    }

    // Declared first and so destroyed last: the directory outlasts the store and the preferences
    // that use it.
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store;
    std::unique_ptr<Preferences> prefs;
    bool dark = true;
};

} // namespace

TEST_F(PreferencesTest, ThemeModeSystemIsResolvedAndSaved)
{
    EXPECT_EQ(await(prefs->getConfig()), std::nullopt);

    storeConfig(ThemeMode::system);
    EXPECT_EQ(await(prefs->getConfig())->themeProps.themeMode, ThemeMode::dark);
    EXPECT_EQ(storedMode(), ThemeMode::dark);

    storeConfig(ThemeMode::light);
    // The whole text is compared, so an explicit mode must leave the stored configuration exactly
    // as it was.
    const QString before = *store->getString(QStringLiteral("config"));
    EXPECT_EQ(await(prefs->getConfig())->themeProps.themeMode, ThemeMode::light);
    EXPECT_EQ(*store->getString(QStringLiteral("config")), before);
}

TEST_F(PreferencesTest, DamagedConfigRaisesButFreshReadsFallBack)
{
    store->setString(QStringLiteral("config"), QStringLiteral("{not json"));
    // The same damaged text has two outcomes: the full read throws, while the single-value read
    // gives no answer.
    EXPECT_ANY_THROW(await(prefs->getConfig()));
    EXPECT_EQ(await(prefs->readIpv6IntentFresh()), std::nullopt);

    Config config;
    config.patchClashConfig.ipv6 = true;
    config.patchClashConfig.tun.stack = TunStack::gvisor;
    // written by another process: only the fresh reads see it
    {
        QFile file(store->path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The inner dump makes the string value and the outer one the file around it, the same
        // nesting that storeConfig gets through the store.
        file.write(Json { { "config", config.toJson().dump() } }.dump().c_str());
    }
    EXPECT_EQ(await(prefs->readIpv6IntentFresh()), true);
    // The file holds gvisor, yet mips comes back, because the flag that goes with the stack was
    // not written.
    EXPECT_EQ(await(prefs->readAndroidTunStackFresh()), TunStack::mips) << "the stack is trusted only with its flag";
}

TEST_F(PreferencesTest, MissingStoreGivesDefaultsAndIgnoresWrites)
{
    Preferences missing(nullptr);
    EXPECT_FALSE(await(missing.isInit()));
    // With no store a read gives the caller's fallback, here true, and a save reports false;
    // neither throws.
    EXPECT_TRUE(await(missing.getFlag(QStringLiteral("absent"), true)));
    EXPECT_FALSE(await(missing.saveConfig(Config {})));
    EXPECT_EQ(await(missing.getConfig()), std::nullopt);

    EXPECT_TRUE(await(prefs->isInit()));
    await(prefs->setFlag(QStringLiteral("developer_mode"), true));
    await(prefs->setStringValue(QStringLiteral("node_line_v1"), QStringLiteral("{}")));
    EXPECT_TRUE(await(prefs->getFlag(QStringLiteral("developer_mode"))));
    EXPECT_EQ(await(prefs->getStringValue(QStringLiteral("node_line_v1"))), QStringLiteral("{}"));
    EXPECT_TRUE(await(prefs->saveConfig(Config {})));
}
