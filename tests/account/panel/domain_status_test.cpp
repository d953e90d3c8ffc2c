// The panel address in use and the service that makes sure the remote
// configuration is initialised.

#include "../config/board_log_capture.h"
#include "account/config/board_config.h"
#include "account/panel/domain_status.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

// Follows the panel address through its notifier and the start-up service behind it. Awaiting the
// notifier's initialisation turns a service failure into state instead of an exception, and
// setting a domain by hand replaces that state. The service is also run alone against an already
// loaded configuration, which it must leave as it is.
class DomainStatusTest : public test::PanelFixture { };

TEST_F(DomainStatusTest, TheDomainIsEmptyUntilSetAndSettingClearsAnEarlierFailure)
{
    // Without start-up settings the facade's defaults fail validation, so the
    // service fails and the state says why.
    test::BoardLogCapture log;
    DomainStatusNotifier notifier(std::make_shared<DomainStatusService>());
    // The provider has a value only once a domain is set; before that it holds none, not an empty
    // string.
    EXPECT_EQ(notifier.currentDomainProvider()->get(), std::nullopt);
    await(notifier.initialized());
    ASSERT_EQ(notifier.state().status, DomainStatus::failed);
    ASSERT_TRUE(notifier.state().errorMessage);
    EXPECT_TRUE(notifier.state().errorMessage->startsWith(QStringLiteral("域名服务初始化失败: ")));
    EXPECT_TRUE(notifier.state().hasError());
    EXPECT_FALSE(notifier.state().isReady());
    EXPECT_TRUE(log.anyContains("[domain_status_service] 初始化失败"));

    notifier.setDomain(QStringLiteral("https://panel.example"));
    // Setting a domain does not depend on the service having started: status, current domain, the
    // one-entry list and the check time are all filled in at once.
    const DomainStatusState& state = notifier.state();
    EXPECT_EQ(state.status, DomainStatus::success);
    EXPECT_EQ(state.currentDomain, QStringLiteral("https://panel.example"));
    EXPECT_EQ(state.availableDomains, QStringList { QStringLiteral("https://panel.example") });
    EXPECT_FALSE(state.hasError());
    EXPECT_TRUE(state.isReady());
    EXPECT_TRUE(state.lastChecked);
    EXPECT_EQ(notifier.currentDomainProvider()->get(), QStringLiteral("https://panel.example"));
    EXPECT_TRUE(log.anyContains("直接设置域名: "));
    // The log line is written, but without the address in readable form.
    EXPECT_FALSE(log.anyContains("直接设置域名: https://panel.example"));
}

TEST_F(DomainStatusTest, AnInitialisedFacadeIsLeftAloneAndASecondCallDoesNothing)
{
    setPanels({ oss.url() });
    configure();
    // The configuration has to be loaded before the service starts, or there would be nothing for
    // it to leave alone.
    await(BoardConfig::refresh());
    DomainStatusService service;
    test::BoardLogCapture log;
    await(service.initialize());
    EXPECT_TRUE(service.isInitialized());
    // The facade kept its document.
    EXPECT_EQ(BoardConfig::allPanelUrls(), QStringList { oss.url() });
    // The line count serves as the measure: a second initialize() that did its work again would be
    // expected to log again.
    const qsizetype lines = log.lines().size();
    await(service.initialize());
    EXPECT_EQ(log.lines().size(), lines);
    service.dispose();
    // Disposing clears the flag that lets a repeated initialize() return early.
    EXPECT_FALSE(service.isInitialized());
}

} // namespace
