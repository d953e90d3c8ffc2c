// The guest configuration against the stand-in panel of either kind.

#include "boardsdk/config_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class ConfigApiTest : public test::SignedInPanelTest {
protected:
    ConfigApi& api() { return sdk.config(); }
};

TEST_P(ConfigApiTest, GuestSettingsWithoutAuthorization)
{
    const ConfigModel config = await(api().getConfig());
    EXPECT_EQ(panel->lastRequest("/guest/comm/config")["authorization"], "");
    EXPECT_TRUE(config.isEmailVerify);
    EXPECT_EQ(config.appUrl, "https://panel.kestivo.test");
    if (xboard()) {
        EXPECT_TRUE(config.isInviteForce);
        EXPECT_EQ(config.emailWhitelistSuffix, QStringList({ "kestivo.test", "example.com" }));
        EXPECT_TRUE(config.isCaptcha);
        EXPECT_EQ(config.captchaType, "turnstile");
        EXPECT_EQ(config.turnstileSiteKey, "1x00000000000000000000AA");
        EXPECT_EQ(config.recaptchaV3ScoreThreshold, 1.0);
        EXPECT_FALSE(config.tosUrl);
    } else {
        EXPECT_FALSE(config.isInviteForce);
        EXPECT_TRUE(config.emailWhitelistSuffix.isEmpty());
        EXPECT_EQ(config.captchaType, "");
        EXPECT_EQ(config.recaptchaV3ScoreThreshold, 0.5);
        EXPECT_FALSE(config.turnstileSiteKey);
        EXPECT_EQ(config.tosUrl, "https://panel.kestivo.test/tos");
    }
}

TEST_P(ConfigApiTest, UnusableAnswers)
{
    panel->stub("/guest/comm/config", Json { { "data", Json::array() } });
    EXPECT_EQ(failureOf(api().getConfig()),
              (xboard() ? QStringLiteral("XBoard 配置加载") : QStringLiteral("V2Board 配置加载"))
                  + "失败：响应数据为空");
    panel->stub("/guest/comm/config", Json { { "data", { { "app_url", 5 } } } });
    EXPECT_TRUE(failureOf(api().getConfig())
                    .startsWith(xboard() ? QStringLiteral("获取配置失败: ConfigModel.appUrl")
                                         : QStringLiteral("V2Board 获取配置失败: ConfigModel.appUrl")));
}

TEST(ConfigModelReading, FlagsWhitelistAndWriting)
{
    for (const Json& yes : { Json(1), Json("1"), Json(true), Json("TRUE") })
        EXPECT_TRUE(ConfigModel::fromJson(Json { { "is_email_verify", yes } }).isEmailVerify) << yes.dump();
    for (const Json& no : { Json(0), Json("0"), Json(2), Json("yes") })
        EXPECT_FALSE(ConfigModel::fromJson(Json { { "is_email_verify", no } }).isEmailVerify) << no.dump();
    EXPECT_EQ(
        ConfigModel::fromJson(Json { { "email_whitelist_suffix", Json::array({ "a.com", 7 }) } }).emailWhitelistSuffix,
        QStringList({ "a.com", "7" }));
    EXPECT_TRUE(ConfigModel::fromJson(Json { { "email_whitelist_suffix", "a.com" } }).emailWhitelistSuffix.isEmpty());

    const Json written = ConfigModel {}.toJson();
    EXPECT_EQ(written["email_whitelist_suffix"], 0);
    EXPECT_EQ(written["is_captcha"], 0);
    EXPECT_EQ(written["recaptcha_v3_score_threshold"], 0.5);
    EXPECT_TRUE(written["logo"].is_null());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ConfigApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
