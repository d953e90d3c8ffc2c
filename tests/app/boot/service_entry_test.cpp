/*
 * Runs the service entry inside the test process with callbacks that only record, so that its
 * steps and exact log lines can be compared, and calls its network change handler directly on a
 * controller with no core behind it.
 */
#include "app/boot/service_entry.h"
#include "core/mihomo/mihomo_controller.h"
#include "state/global_state.h"
#include "support/async_test.h"
#include "support/helper_process.h"

#include <gtest/gtest.h>

namespace kestivo::test {

TEST(ServiceEntryTest, StartedWithoutQuickOnlyWaits)
{
    QStringList lines;
    QStringList steps;
    const ServiceEntry::Services services {
        .openLog = [&](QString suffix) -> QCoro::Task<> {
            steps << "log:" + suffix;
            co_return;
        },
        .initGlobalState = [&]() -> QCoro::Task<> {
            steps << "state";
            co_return;
        },
        .log = [&](const QString& line) { lines << line; },
    };
    // run() sets this flag in the global state, which outlives the test; it is put back at the end
    // for later tests in the same process.
    const bool wasServiceMode = globalState().serviceMode;
    ServiceEntry entry(services);
    await(entry.run({}));
    EXPECT_TRUE(globalState().serviceMode);
    // The order counts: the log is opened, with the suffix "service", before the global state is
    // set up.
    EXPECT_EQ(steps, QStringList({ "log:service", "state" }));
    EXPECT_EQ(lines, QStringList({ "[service] 隧道由界面或原生发起,本入口不自动建" }));
    globalState().serviceMode = wasServiceMode;
}

TEST(ServiceEntryTest, NetworkEventWithoutHandoverOnlyFlushesDns)
{
    // A controller whose core is not there answers false to both.
    MihomoController controller(QStringLiteral("127.0.0.1"), freePort());
    QStringList lines;
    auto log = [&](const QString& line) { lines << line; };
    // With false the handler reports one result, the DNS flush; with true it reports two, dns and
    // conn.
    await(ServiceEntry::handleNetChange(controller, false, log));
    await(ServiceEntry::handleNetChange(controller, true, log));
    EXPECT_EQ(lines,
              QStringList({ "[netchange] 网络事件(非切网),只清 DNS 缓存: false",
                            "[netchange] 切网清理: dns=false conn=false" }));
}

} // namespace kestivo::test
