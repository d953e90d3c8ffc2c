// The core handler on the stand-in's strict mode, which answers as the
// upstream core does: its pseudo-providers, the routes it lacks, the patch
// keys it drops and the bodies it refuses.

#include "core/mihomo/core_error.h"
#include "core_handler_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;
using test::paramsOf;
using Handler = test::CoreHandlerUnderTest;

const Json kUpstream = { { "upstream", true } };

Json configsOf(Handler& h)
{
    auto controller = h.handler().coreService()->controller();
    return test::await(controller->getConfigs()).value_or(Json());
}

TEST(CoreHandlerUpstream, OnlyRealProvidersAreShownAndCheckedAndMissingRoutesAreNoFailure)
{
    Handler h;
    h.fixture.setBehaviours(kUpstream);
    Json config = CoreRuntimeFixture::profile();
    config["proxy-providers"] = {
        { "extra",
          { { "type", "inline" },
            { "payload", { { { "name", "C" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 3 } } } } } },
    };
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(config))), std::nullopt);

    // "default" and the "Compatible" ones of Proxy and Auto are the core's own.
    const auto providers = test::await(h.core->getExternalProviders());
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers[0].name, QStringLiteral("extra"));
    EXPECT_EQ(test::await(h.core->refreshProviderHealthChecks()), 1);

    test::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(test::await(h.core->flushDnsCache()));
        EXPECT_EQ(test::await(h.core->coreDiagRaw()), std::nullopt);
    }
    EXPECT_EQ(log.count(QStringLiteral("POST /cache/dns/flush (404)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("GET /zuvi/diag (404)")), 1);
    EXPECT_TRUE(test::await(h.core->flushFakeIp()));
}

TEST(CoreHandlerUpstream, AFindProcessModeTheCoreDropsIsNotTakenAsApplied)
{
    Handler h;
    h.fixture.setBehaviours({ { "upstream", true }, { "tunComesUp", true } });
    Json config = CoreRuntimeFixture::profile();
    config["find-process-mode"] = "strict";
    config["ipv6"] = false;
    config["tun"] = { { "enable", true }, { "stack", "system" } };
    SetupParams params = paramsOf(config);
    params.ipv6Intent = false;
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    test::LogCapture log;

    UpdateParams patch;
    patch.findProcessMode = FindProcessMode::off;
    EXPECT_EQ(test::await(h.core->updateConfig(patch)), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("内核未接受热改 find-process-mode")), 1);
    EXPECT_EQ(configsOf(h)["find-process-mode"], "strict");
    // The file carries it into the next full reload, which switching TUN on
    // makes.
    EXPECT_EQ(h.fixture.runningConfig()["find-process-mode"], "off");
    ASSERT_TRUE(test::await(h.core->startListener()));
    EXPECT_EQ(configsOf(h)["find-process-mode"], "off");

    // Back to what the first setup had: the core keeps "off", so the same
    // request again is no unchanged configuration.
    patch.findProcessMode = FindProcessMode::strict;
    EXPECT_EQ(test::await(h.core->updateConfig(patch)), std::nullopt);
    EXPECT_EQ(configsOf(h)["find-process-mode"], "off");
    ASSERT_TRUE(test::await(h.core->stopListener()));
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("配置未变化")), 0);
    EXPECT_EQ(configsOf(h)["find-process-mode"], "strict");
}

TEST(CoreHandlerUpstream, APatchTheCoreRefusesIsAFailureAndIsNotRetried)
{
    Handler h;
    h.fixture.setBehaviours(kUpstream);
    const SetupParams params = paramsOf(CoreRuntimeFixture::profile());
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    const auto first = h.handler().coreService();
    test::LogCapture log;
    UpdateParams patch;
    patch.mode = Mode::global;
    patch.mixedPort = 70000;
    const std::optional<CoreError> refused = test::await(h.core->updateConfig(patch));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errClass, QStringLiteral("other"));
    EXPECT_EQ(log.count(QStringLiteral("重试")), 0);
    EXPECT_EQ(log.count(QStringLiteral("[updateConfig] PATCH /configs 被内核拒绝,未生效: ")), 1);
    // Nothing was applied: not the mode, not the port.
    EXPECT_EQ(configsOf(h)["mode"], "rule");
    EXPECT_EQ(h.fixture.runningConfig()["mixed-port"], 0);
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    EXPECT_NE(h.handler().coreService(), first);
}

} // namespace
} // namespace kestivo
