#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/config/module_initializer.h"
#include "account/services/domain_racing_service.h"
#include "account/services/simple_http_client.h"
#include "app/boot/bootstrap_gate.h"
#include "board_log_capture.h"
#include "common/build_values.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

namespace {

class StartupSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key :
             { "OSS_URL_1", "OSS_URL_2", "OSS_URL_3", "OSS_URL_4", "PANEL_TYPE", "API_PREFIX", "PREFER_ENCRYPT" })
            BuildValues::instance().set(QString::fromLatin1(key), QString());
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        ConfigFileLoader::setAssetPath(QStringLiteral(":/assets/config/config.yaml"));
        BuildValues::instance().set(QStringLiteral("OSS_URL_1"), QString());
    }

    void useAsset(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("config.yaml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ConfigFileLoader::setAssetPath(path);
    }

    QTemporaryDir dir;
};

const QByteArray kTwoSources = R"(
provider: v2board
remote_config:
  sources:
    - name: first
      url: https://a.example/host.json
      timeout_seconds: 4
      headers: { X-Test: "1" }
    - url: https://b.example/host.json
    - name: ""
      url: https://c.example/host.json
  max_retries: 5
  timeout_seconds: 7
  retry_delay_seconds: 1
log: { level: WARNING, prefix: "[T]" }
)";

} // namespace

TEST_F(StartupSettings, ReadsTheAssetByItsKeysAndDefaults)
{
    const ConfigSettings settings = ConfigFileLoader::parseYamlString(QString::fromUtf8(kTwoSources));
    EXPECT_EQ(settings.provider, QStringLiteral("v2board")); // the older key
    EXPECT_EQ(settings.apiPrefix, QStringLiteral("/api/v1"));
    ASSERT_EQ(settings.remoteConfig.sources.size(), 3);
    EXPECT_EQ(settings.remoteConfig.sources[0].name, QStringLiteral("first"));
    EXPECT_EQ(settings.remoteConfig.sources[0].timeout, std::chrono::seconds(4));
    EXPECT_EQ(settings.remoteConfig.sources[0].headers->value(QStringLiteral("X-Test")), QStringLiteral("1"));
    EXPECT_EQ(settings.remoteConfig.sources[1].name, QStringLiteral("source_1"));
    EXPECT_FALSE(settings.remoteConfig.sources[1].timeout.has_value());
    EXPECT_EQ(settings.remoteConfig.sources[2].name, QStringLiteral("source_2"));
    EXPECT_EQ(settings.remoteConfig.maxRetries, 5);
    EXPECT_EQ(settings.remoteConfig.timeout, std::chrono::seconds(7));
    EXPECT_EQ(settings.remoteConfig.retryDelay, std::chrono::seconds(1));
    EXPECT_FALSE(settings.subscription.preferEncrypt);
    EXPECT_TRUE(settings.validate()); // the level's case does not matter

    const ConfigSettings bare = ConfigFileLoader::parseYamlString(QStringLiteral("other: 1\n"));
    EXPECT_EQ(bare.provider, QStringLiteral("xboard"));
    EXPECT_EQ(bare.remoteConfig.maxRetries, 3);
    EXPECT_EQ(bare.remoteConfig.timeout, std::chrono::seconds(10));
    EXPECT_EQ(bare.log.prefix, QStringLiteral("[Kestivo]"));
}

TEST_F(StartupSettings, AKeyOfTheWrongKindFailsTheWholeAsset)
{
    const char* cases[] = {
        "panel_type: 5\n",
        "remote_config: { max_retries: \"3\" }\n",
        "subscription: [1, 2]\n",
        "remote_config: { sources: [ \"https://a.example\" ] }\n",
        "subscription: { prefer_encrypt: \"yes\" }\n",
        "log: { level: 1 }\n",
        "remote_config: { timeout_seconds: 1.5 }\n",
        "panel_type: [unclosed\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ConfigFileLoader::parseYamlString(QString::fromUtf8(text)), std::invalid_argument);
    }
    // A quoted number stays text.
    EXPECT_EQ(ConfigFileLoader::parseYamlString(QStringLiteral("panel_type: \"5\"\n")).provider, QStringLiteral("5"));
}

TEST_F(StartupSettings, BuildValuesReplaceSourcesKindAndPrefix)
{
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"),
                                QStringLiteral("https://oss.example.com/bucket/path/to/the/host.json"));
    BuildValues::instance().set(QStringLiteral("PANEL_TYPE"), QStringLiteral("v2board"));
    BuildValues::instance().set(QStringLiteral("API_PREFIX"), QStringLiteral("/api/v1"));
    useAsset("panel_type: xboard\napi_prefix: /api/v2\n" + kTwoSources.mid(kTwoSources.indexOf("remote_config")));
    const ConfigSettings settings = test::await(ConfigFileLoader::loadFromFile());
    EXPECT_EQ(settings.provider, QStringLiteral("v2board"));
    EXPECT_EQ(settings.apiPrefix, QStringLiteral("/api/v1"));
    ASSERT_EQ(settings.remoteConfig.sources.size(), 1);
    EXPECT_EQ(settings.remoteConfig.sources[0].name, QStringLiteral("source_0"));
    EXPECT_EQ(settings.remoteConfig.sources[0].url,
              QStringLiteral("https://oss.example.com/bucket/path/to/the/host.json"));
    EXPECT_FALSE(settings.remoteConfig.sources[0].timeout.has_value());
    EXPECT_EQ(settings.remoteConfig.maxRetries, 5);
    EXPECT_EQ(settings.remoteConfig.timeout, std::chrono::seconds(7));
    EXPECT_EQ(settings.remoteConfig.retryDelay, std::chrono::seconds(1));
}

TEST_F(StartupSettings, AMissingOrBrokenAssetGivesTheFallbackSettings)
{
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), QStringLiteral("https://oss.example.com/host.json"));
    for (const QByteArray& text : { QByteArray("log: [1]\n"), QByteArray("\xff\xfe bad") }) {
        useAsset(text);
        const ConfigSettings settings = test::await(ConfigFileLoader::loadFromFile());
        EXPECT_EQ(settings.provider, QStringLiteral("Zuvi"));
        EXPECT_TRUE(settings.remoteConfig.sources.isEmpty()); // no build values on the fallback
        EXPECT_FALSE(settings.validate());
        EXPECT_EQ(settings.getValidationErrors(),
                  QStringList { QStringLiteral("Remote config sources cannot be empty") });
    }
    ConfigFileLoader::setAssetPath(dir.filePath(QStringLiteral("missing.yaml")));
    EXPECT_EQ(test::await(ConfigFileLoader::loadFromFile()).provider, QStringLiteral("Zuvi"));
    EXPECT_EQ(test::await(ConfigFileLoader::loadExtendedConfig()), Json::object());
    EXPECT_FALSE(test::await(ConfigFileLoaderHelper::getPreferEncrypt()));
}

TEST_F(StartupSettings, TheShippedAssetReads)
{
    const ConfigSettings settings = test::await(ConfigFileLoader::loadFromFile());
    EXPECT_EQ(settings.provider, QStringLiteral("v2board"));
    EXPECT_TRUE(settings.log.validate());
    EXPECT_TRUE(test::await(ConfigFileLoaderHelper::getPreferEncrypt()));
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral(" False "));
    EXPECT_FALSE(test::await(ConfigFileLoaderHelper::getPreferEncrypt()));
}

TEST_F(StartupSettings, ValidationMessagesInOrder)
{
    ConfigSettings settings = ConfigSettings::fallback();
    settings.remoteConfig.timeout = std::chrono::seconds(0);
    settings.remoteConfig.maxRetries = -1;
    settings.remoteConfig.sources = {
        { QStringLiteral("a"), QString(), {}, {}, {} },
        { QStringLiteral("b"), QStringLiteral("no-scheme-here"), {}, {}, {} },
        { QStringLiteral("c"), QStringLiteral("http://exa mple.com/%zz"), {}, {}, {} },
        { QStringLiteral("d"), QStringLiteral("https://ok.example/host.json"), {}, {}, {} },
    };
    settings.log.level = QStringLiteral("Verbose");
    settings.log.prefix.clear();
    const QStringList errors = settings.getValidationErrors();
    ASSERT_EQ(errors.size(), 7) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("Max retries must be >= 0"));
    EXPECT_EQ(errors[1], QStringLiteral("Timeout must be greater than 0"));
    EXPECT_EQ(errors[2], QStringLiteral("sources[0]: Source URL cannot be empty"));
    EXPECT_TRUE(errors[3].startsWith(QStringLiteral("sources[1]: Invalid URL format: ")));
    EXPECT_TRUE(errors[4].startsWith(QStringLiteral("sources[2]: Invalid URL: ")));
    EXPECT_EQ(errors[5], QStringLiteral("Invalid log level: Verbose"));
    EXPECT_EQ(errors[6], QStringLiteral("Log prefix cannot be empty"));

    // Address faults produce messages only; a negative delay fails silently.
    ConfigSettings addressOnly = ConfigSettings::fallback();
    addressOnly.remoteConfig.sources = { { QStringLiteral("a"), QStringLiteral("nothing"), {}, {}, {} } };
    EXPECT_TRUE(addressOnly.validate());
    addressOnly.remoteConfig.retryDelay = std::chrono::seconds(-1);
    EXPECT_FALSE(addressOnly.validate());
    EXPECT_EQ(addressOnly.getValidationErrors().size(), 1);
}

TEST_F(StartupSettings, StartUpBuildsBoardConfigOnlyFromUsableSettings)
{
    // The program's own start-up step, with the clients it installs: the
    // full domain racer and the hedged document client.
    BoardConfig::reset();
    BoardConfig::setDomainRacer(nullptr);
    ModuleInitializer::setTextClientFactory({});
    EXPECT_ANY_THROW(test::await(BootstrapGate::initializeAccountServices())); // the shipped asset names no source
    EXPECT_FALSE(BoardConfig::isInitialized());
    EXPECT_NE(std::dynamic_pointer_cast<DomainRacingService>(BoardConfig::domainRacer()), nullptr);
    ASSERT_TRUE(ModuleInitializer::textClientFactory());
    EXPECT_NE(std::dynamic_pointer_cast<SimpleHttpClient>(ModuleInitializer::textClientFactory()()), nullptr);

    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), QStringLiteral("https://oss.example.com/host.json"));
    test::await(BootstrapGate::initializeAccountServices());
    EXPECT_TRUE(BoardConfig::isInitialized());
    EXPECT_EQ(BoardConfig::provider().getApiPrefix(), QStringLiteral("/api/v1"));
    BoardConfig::reset();
    BoardConfig::setDomainRacer(nullptr);
    ModuleInitializer::setTextClientFactory({});
}

TEST_F(StartupSettings, ABuildAddressIsLoggedCutShort)
{
    const QString address = QStringLiteral("https://oss.example.com/bucket/ab/c/host.json"); // 45 characters
    ASSERT_EQ(address.size(), 45);
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), address);
    test::BoardLogCapture log;
    ConfigFileLoader::applyBuildDefineOverrides(ConfigSettings::fallback());
    EXPECT_TRUE(
        log.anyContains(QStringLiteral("[ConfigLoader] OSS_URL_1: ") + address.left(30) + QStringLiteral("...")));
    EXPECT_FALSE(log.anyContains(address));
}
