// The panel's guest configuration, read through the panel client.

#include "account/config/board_config.h"
#include "account/panel/guest_config_provider.h"
#include "account/services/sdk_ready_guard.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The guest configuration provider and the ready limit outlive a single test, so each test ends by
// resetting both.
class GuestConfigTest : public test::PanelFixture {
protected:
    void TearDown() override
    {
        // Drops what this test read, so the next one starts with nothing kept from it.
        configProvider().invalidate();
        SdkReadyGuard::limit = 10s;
        PanelFixture::TearDown();
    }
};

TEST_F(GuestConfigTest, ReadersAtTheSameTimeShareOneRequestAndAnInvalidationAsksAgain)
{
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    await(init->initialize());
    // The start-up's background race probes the panel too; let it end.
    ASSERT_TRUE(waitUntil([&] { return !init->reachableDomains().isEmpty(); }, 10s));

    configProvider().invalidate();
    // Counted only after the start-up race has ended, otherwise its probes of the same panel would
    // be added to the reads measured below.
    const int before = oss.requests();
    std::optional<boardsdk::ConfigModel> first;
    std::optional<boardsdk::ConfigModel> second;
    int ended = 0;
    // The closure is a named local because a suspended coroutine still uses its captures. Both
    // tasks begin to run when called, so the second read starts while the first is waiting.
    auto read = [&](std::optional<boardsdk::ConfigModel>* into) -> QCoro::Task<> {
        *into = co_await configProvider().read();
        ++ended;
    };
    auto a = read(&first);
    auto b = read(&second);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, 10s));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->isEmailVerify);
    EXPECT_FALSE(first->isInviteForce);
    EXPECT_TRUE(first->emailWhitelistSuffix.isEmpty());
    // Two reads cost one request, before + 1; the read after the invalidation makes it before + 2.
    EXPECT_EQ(oss.requests(), before + 1);

    configProvider().invalidate();
    EXPECT_TRUE(await(configProvider().read()));
    EXPECT_EQ(oss.requests(), before + 2);
}

TEST_F(GuestConfigTest, AnUnreachablePanelGivesNone)
{
    // Stays at 300 ms until TearDown puts 10 s back.
    SdkReadyGuard::limit = 300ms;
    setPanels({ QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()) });
    configure();
    await(BoardConfig::refresh());
    makeNotifiers();
    EXPECT_FALSE(await(configProvider().read()));
}

} // namespace
