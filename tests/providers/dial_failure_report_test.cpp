/*
 * Follows a dial failure from a core log message to the report it causes. Messages posted on the
 * bus reach ClashManager, which passes them to the DialFailureWatch; once enough failures pile up,
 * the service callbacks report the issue and blame the nodes. The test records those callbacks and
 * checks that one burst gives one report.
 */
#include "desktop/dial_failure_watch.h"
#include "desktop/network_environment_hooks.h"
#include "manager/clash_manager.h"
#include "providers/app_state_notifier.h"
#include "providers/state_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

using namespace kestivo;

namespace {

struct Report {
    QString type, detail, groupBy;
    CrashTags tags;
};

class DialFailureReport : public test::StateFixture { };

TEST_F(DialFailureReport, ABurstInTheCoreLogIsLoggedReportedOnceAndBlamesTheNodes)
{
    // The test does not advance this clock, so all the failures fall into the same window.
    test::ManualScheduler clock;
    DialFailureWatch watch(clock);
    QList<Report> reports;
    QStringList failing;
    ClashManager::Services services;
    services.writeLogLine = [](const QString&) {};
    services.feedDialFailure = dialFailureFeed(watch);
    services.onNodesFailing = [&](const QString& reason) { failing.append(reason); };
    services.reportIssue
        = [&](const QString& type, const QString& detail, const QString& groupBy, const CrashTags& tags) {
              reports.append({ type, detail, groupBy, tags });
          };
    MihomoMessage& bus = clashMessage();
    // The callbacks hold references to the watch and the lists above, so those are declared first
    // and outlive the manager.
    ClashManager manager(*holders, *global, services, bus);
    test::LogCapture log;

    auto post = [&bus](const QString& payload) {
        bus.post(
            { { "type", "log" }, { "data", { { "LogLevel", "warning" }, { "Payload", payload.toStdString() } } } });
    };
    post(QStringLiteral("[UDP] dial DNS (match Match/) a --> b error: no route to host"));
    // The report goes out at the 30th failure, the one UDP error plus 29 of these. The 11 left
    // over must not cause a second one.
    for (int i = 0; i < 40; ++i)
        post(QStringLiteral("[TCP] dial Proxy (match Match/) a --> b error: i/o timeout"));
    // Waiting for all 41 lines matters: checking sooner could miss a second report still on its
    // way.
    ASSERT_TRUE(test::waitUntil([&] { return holders->get(logsProvider).state()->size() == 41; }));

    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].type, QStringLiteral("core_dial_failures"));
    EXPECT_EQ(reports[0].detail, QStringLiteral("udp/proxy/no_route_to_host×1 tcp/proxy/io_timeout×29"));
    // Grouping uses the most frequent kind without its count, so bursts of different sizes fall
    // together.
    EXPECT_EQ(reports[0].groupBy, QStringLiteral("tcp/proxy/io_timeout"));
    EXPECT_EQ(reports[0].tags.size(), 4);
    EXPECT_EQ(failing, QStringList { QStringLiteral("成片连接失败") });
    EXPECT_EQ(log.count(QStringLiteral("[dial] 窗口内拨号失败成片出现: tcp/proxy/io_timeout ×29(共 30 次),已上报")), 1);
}

} // namespace
