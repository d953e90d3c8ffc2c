/*
 * Checks which flag parameter a subscription address receives. The answer depends on the source
 * mode, a build value and the features in the remote config, all of them process-wide. The test
 * therefore changes them step by step, and the order of its lines matters.
 */
#include "account/config/board_config.h"
#include "account/services/oss_mode_manager.h"
#include "common/build_values.h"
#include "subscription/subscription_url_helper.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::subscription::SubscriptionUrlHelper;

namespace {

// Starts from a reset config each time, so features from an earlier call can't linger. The
// features come from loadParsedConfig, which follows initialize; the single source is only a
// loopback address.
void applyFeatures(const Json& features)
{
    BoardConfig::reset();
    auto settings = ConfigSettings::fallback();
    settings.remoteConfig.sources
        = { RemoteSourceConfig { QStringLiteral("s"), QStringLiteral("http://127.0.0.1:9/x"), {}, {}, {} } };
    test::await(BoardConfig::initialize(settings));
    test::await(BoardConfig::loadParsedConfig(Json { { "proxy", Json::array() }, { "features", features } }));
}

} // namespace

TEST(SubscriptionFlag, FollowsTheSourceModeAndTheRemoteSwitches)
{
    BuildValues::instance().set(QStringLiteral("PREFER_ENCRYPT"), QStringLiteral("yes"));
    OssModeManager::currentMode = 0;
    // One input covers four repairs: outer blanks go, "//" gains https, the inner space becomes
    // %20, and the flag is joined with "&" because a query already exists.
    EXPECT_EQ(SubscriptionUrlHelper::ensureZuviFlag(QStringLiteral(" //sub.example/s?token=a b ")),
              QStringLiteral("https://sub.example/s?token=a%20b&flag=zuvi"));
    // A flag already in the address wins and is neither replaced nor doubled.
    EXPECT_EQ(SubscriptionUrlHelper::ensureZuviFlag(QStringLiteral("https://sub.example/s?flag=x")),
              QStringLiteral("https://sub.example/s?flag=x"));

    OssModeManager::currentMode = 1;
    applyFeatures(Json { { "subscription_encrypted", true } });
    EXPECT_EQ(SubscriptionUrlHelper::flagValue(), QStringLiteral("vivudiruviv"));
    // The configured flag is trimmed, so " own " gives "own".
    applyFeatures(Json { { "subscription_encrypted", "yes" }, { "subscription_flag", " own " } });
    EXPECT_EQ(SubscriptionUrlHelper::flagValue(), QStringLiteral("own"));
    applyFeatures(Json::object());
    EXPECT_EQ(SubscriptionUrlHelper::flagValue(), QStringLiteral("meta"));
    // Mode and config outlive this test, so they are put back for later ones.
    OssModeManager::currentMode = 0;
    BoardConfig::reset();
}
