// Panel start-up against stand-in panels: the full path (also over a huge
// panel list), the snapshot path with its background refresh, moving off a
// retired panel, and every way a start can fail.

#include "../config/board_log_capture.h"
#include "../services/process_peaks_fixture.h"
#include "account/config/board_config.h"
#include "account/panel/diagnostic_file.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/domain_racing_service.h"
#include "boardsdk/board_sdk.h"
#include "common/build_values.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QFileInfo>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Adds nothing to the shared fixture, which supplies the document source, the config helpers and
// the notifiers. The usual order matters: publish a panel list, configure the remote source, build
// the notifiers, then await the start. Work that goes on after the awaited call, such as the
// collection race, is polled for with waitUntil.
class BoardInitializationTest : public test::PanelFixture { };

TEST_F(BoardInitializationTest, FullPathRacesBuildsTheClientAndCollectsReachableDomains)
{
    // Capturing begins before the notifiers exist, so the lines of the whole run are available to
    // the checks below.
    test::BoardLogCapture log;
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    // Building the notifiers must not start anything: the state is still the default one until
    // initialize is called.
    EXPECT_EQ(init->state(), InitializationState {});
    EXPECT_FALSE(init->isInitializedProvider()->get());

    await(init->initialize());

    const InitializationState& state = init->state();
    EXPECT_EQ(state.status, InitializationStatus::ready);
    EXPECT_EQ(state.currentDomain, oss.url());
    EXPECT_FALSE(state.errorMessage);
    EXPECT_TRUE(state.lastChecked);
    EXPECT_EQ(state.currentStepDescription, QStringLiteral("Initialization complete"));
    EXPECT_TRUE(init->isInitializedProvider()->get());
    EXPECT_EQ(domains->state().currentDomain, oss.url());
    EXPECT_EQ(boardsdk::BoardSDK::instance().currentBaseUrl(), oss.url());
    EXPECT_EQ(init->lastKnownPanelUrls(), QSet<QString> { oss.url() });
    EXPECT_TRUE(log.anyContains("[Initialization] 🌐 走完整初始化 (OSS 实时拉取)"));
    EXPECT_TRUE(log.anyContains("[Initialization] 🏆 最快域名: "));
    // The collection race fills the reachable domains in the background.
    EXPECT_TRUE(waitUntil([&] { return !init->reachableDomains().isEmpty(); }, 10s));
    EXPECT_EQ(init->reachableDomains().first().domain, oss.url());
    // The 1/1 is reachable over raced: one panel was published and it answered.
    EXPECT_TRUE(log.anyContains("[Initialization] 后台竞速完成: 1/1 可达"));

    // A ready notifier does nothing on a second call.
    await(init->initialize());
    EXPECT_TRUE(log.anyContains("[Initialization] ✅ 已初始化，跳过重复执行"));
}

TEST_F(BoardInitializationTest, AHugePanelListIsRacedByItsFirstWaveInBoundedThreadsAndMemory)
{
    // 10,000 panels, all refused but the last of the first wave; a live one
    // right after that wave is never asked.
    test::OssStandIn beyond;
    // All refused entries share one closed port and differ only in the number appended as a path,
    // so the list holds distinct addresses.
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(test::closedPort());
    QStringList panels;
    // Adds kDomainsPerWave - 1 dead entries, which puts the live panel in the last slot of the
    // first wave and the other live one in the first slot after it. With a wave of 4, for example,
    // indexes 0 to 2 are dead, 3 is the live panel and 4 is the one that must stay unasked.
    for (qsizetype i = 0; i + 1 < DomainRacingService::kDomainsPerWave; ++i)
        panels << dead + QString::number(i);
    panels << oss.url() << beyond.url();
    while (panels.size() < 10000)
        panels << dead + QString::number(panels.size());
    setPanels(panels);
    configure();
    makeNotifiers();

    // Created after the list and the notifiers, so that the figures describe the start and its
    // races rather than the test's own setup.
    test::ProcessPeaks peaks;
    await(init->initialize());
    // The start returns before the background collection race is over. Waiting for its result
    // makes the peaks below cover both races; reading them earlier could miss the threads of the
    // second one.
    ASSERT_TRUE(waitUntil([&] { return !init->reachableDomains().isEmpty(); }, 20s));
    EXPECT_EQ(init->state().status, InitializationStatus::ready);
    EXPECT_EQ(init->state().currentDomain, oss.url());
    EXPECT_EQ(init->reachableDomains().size(), 1);
    // Proves the limit from the other side: this panel is live and would have shown up as
    // reachable if a second wave had been raced.
    EXPECT_EQ(beyond.requests(), 0);
    // The 32 leaves room for threads that are not probes. The bound depends on the probe limit and
    // not on the length of the list.
    EXPECT_LE(peaks.extraThreads(), DomainRacingService::kMaxProbesAtOnce + 32);
    // One manager and thread per probe took about 180 kB each; a sanitizer
    // build keeps up to a quarter of a gigabyte of freed memory.
    EXPECT_LT(peaks.extraPeakKb(), 512 * 1024);
}

TEST_F(BoardInitializationTest, SnapshotStartsWithoutWaitingForTheRemoteDocument)
{
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    await(init->initialize());
    // The first start has to succeed, because it leaves behind the snapshot that the second one is
    // meant to use.
    ASSERT_EQ(init->state().status, InitializationStatus::ready);

    // Next start: the document source answers only after 3 s, yet the client
    // is ready from the snapshot; the refresh goes on in the background.
    BoardSdkProvider::instance().invalidate();
    // Dropping the client and the configuration imitates a new process. What the second start
    // knows about panels before the slow document arrives can then come only from the snapshot.
    BoardConfig::reset();
    configure(oss.document(QStringLiteral("custom"), {}, 3000));
    // Installed after the first start, which did take the full path; otherwise its line would
    // break the negative check below.
    test::BoardLogCapture log;
    makeNotifiers();
    const int before = oss.requests();
    await(init->initialize());
    EXPECT_EQ(init->state().status, InitializationStatus::ready);
    EXPECT_TRUE(log.anyContains("[Initialization] 💾 快照命中，面板数: 1"));
    EXPECT_FALSE(log.anyContains("走完整初始化"));
    EXPECT_TRUE(waitUntil([&] { return oss.requests() > before + 1; }, 10s));
}

TEST_F(BoardInitializationTest, APanelDroppedFromTheDocumentMovesTheClientInPlace)
{
    test::OssStandIn other;
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    await(init->initialize());
    ASSERT_EQ(init->state().currentDomain, oss.url());
    // Kept from before the move, to be compared with the client handed out afterwards.
    boardsdk::BoardSDK* sdk = await(BoardSdkProvider::instance().read());

    test::BoardLogCapture log;
    setPanels({ other.url() });
    // Nothing calls the notifier here. The refreshed configuration alone has to make it notice
    // that its current panel is gone, and the move may end later than this call, hence the wait.
    await(BoardConfig::refresh());
    ASSERT_TRUE(waitUntil([&] { return init->state().currentDomain == other.url(); }, 10s))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(init->state().status, InitializationStatus::ready);
    EXPECT_EQ(domains->state().currentDomain, other.url());
    EXPECT_EQ(sdk->currentBaseUrl(), other.url());
    // The same pointer with a new base address: code that holds the client from before the move
    // keeps working and talks to the new panel.
    EXPECT_EQ(await(BoardSdkProvider::instance().read()), sdk);
    EXPECT_TRUE(log.anyContains("[Initialization] 配置流检测到域名变化，清除竞速缓存"));
    EXPECT_TRUE(log.anyContains("[Initialization] 已切到 "));
    // A start without a collection race leaves this at 0, as the test without a winner shows.
    // Having reached 2 after the start and the move, it makes results tagged with an earlier
    // generation stale.
    EXPECT_GE(init->racingGeneration(), 2);
}

TEST_F(BoardInitializationTest, ARetiredPanelStaysWhileNoNewPanelAnswers)
{
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    await(init->initialize());

    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    setPanels({ dead });
    await(BoardConfig::refresh());
    test::BoardLogCapture log;
    // Called directly, so the outcome can be awaited instead of being inferred from silence. False
    // means no move took place: the old panel is no longer listed, but it is kept because the only
    // listed one refuses connections.
    EXPECT_FALSE(await(init->switchAwayFromRetiredDomain()));
    EXPECT_EQ(init->state().currentDomain, oss.url());
    EXPECT_TRUE(log.anyContains("[Initialization] OSS 新列表暂时一个都连不上,先沿用 "));
}

TEST_F(BoardInitializationTest, WithoutAWinnerTheFirstPanelIsUsedAndNoCollectionRaceStarts)
{
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    setPanels({ dead, QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()) });
    configure();
    makeNotifiers();
    test::BoardLogCapture log;
    await(init->initialize());
    EXPECT_EQ(init->state().currentDomain, dead);
    EXPECT_EQ(domains->state().currentDomain, dead);
    // The collection race is what would raise the generation, so 0 shows that none was started
    // after the lost race.
    EXPECT_EQ(init->racingGeneration(), 0);
    EXPECT_TRUE(log.anyContains("ms)") && log.anyContains("N/A"));
}

TEST_F(BoardInitializationTest, EverySourceFailingEndsFailedWithAMaskedOwnerOnlyDiagnosticFile)
{
    // The document source hangs past the refresh bound and the build's own
    // object-storage address serves nothing usable.
    BoardInitializationNotifier::configRefreshLimit = 300ms;
    const QString secretPanel = QStringLiteral("https://secret-panel.example.org/api");
    setPanels({ secretPanel });
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("missing")));
    configure(oss.document(QStringLiteral("custom"), {}, 5000));
    makeNotifiers();
    test::BoardLogCapture log;
    await(init->initialize());

    const InitializationState& state = init->state();
    EXPECT_EQ(state.status, InitializationStatus::failed);
    EXPECT_EQ(state.errorMessage, QStringLiteral("Can't reach the server, please check your network and retry"));
    EXPECT_EQ(state.currentStepDescription, QStringLiteral("Initialization failed"));
    // The seconds in this message are fixed text; they do not follow the shortened limit set
    // above.
    EXPECT_TRUE(log.anyContains("[Initialization] 配置加载超时（20s）"));
    EXPECT_TRUE(log.anyContains("[Initialization] 🔄 启动直连 OSS fallback..."));

    const QString text = diagnosticText();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith("=== XBoard 诊断日志 ===\n"));
    EXPECT_TRUE(text.contains("错误: Can't reach the server"));
    // The key is reported by its length only, enough to see that the build received one. The check
    // further down makes sure that its value is not in the file.
    EXPECT_TRUE(text.contains("  XOR_KEY: 已注入(32字符)"));
    EXPECT_TRUE(text.contains("  HTTP 状态码: 404"));
    // A source the build has no address for is still listed, marked as empty, so it can be told
    // apart from one that was tried and failed.
    EXPECT_TRUE(text.contains("  OSS_URL_2: (空)"));
    EXPECT_TRUE(text.endsWith("=== 诊断结束 ===\n"));
    EXPECT_FALSE(text.contains(BuildValues::instance().value("XOR_KEY")));
    EXPECT_FALSE(text.contains(oss.document(QStringLiteral("missing"))));
    EXPECT_FALSE(text.contains("127.0.0.1")) << text.toStdString();
    const auto permissions = QFileInfo(DiagnosticFile::path()).permissions();
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner));
    // Masks out the group and other read and write bits and expects nothing to remain, so only the
    // owner can read or write the report.
    EXPECT_EQ(
        permissions
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions {});

    // From failed a new call starts a new run.
    test::BoardLogCapture again;
    // Uses a fresh capture, so that a start line logged by the first run cannot satisfy the check.
    await(init->initialize());
    EXPECT_TRUE(again.anyContains("[Initialization] 🚀 开始初始化流程"));
}

TEST_F(BoardInitializationTest, ADirectDocumentArrivingAfterTheBoundIsStillApplied)
{
    BoardInitializationNotifier::configRefreshLimit = 300ms;
    BoardInitializationNotifier::directFetchLimit = 300ms;
    // The direct document needs 1500 ms against a bound of 300 ms. The run therefore gives up
    // first, and the document arrives while nobody is waiting for it.
    BuildValues::instance().set(
        QStringLiteral("OSS_URL_1"),
        oss.document(QStringLiteral("host-list"), BuildValues::instance().value("XOR_KEY"), 1500));
    configure(oss.document(QStringLiteral("missing")));
    makeNotifiers();
    test::BoardLogCapture log;
    await(init->initialize());
    EXPECT_EQ(init->state().status, InitializationStatus::failed);
    EXPECT_TRUE(log.anyContains("[Initialization] 直连 OSS 超时（15s）"));
    // The run has already ended as failed, yet the fetch was not abandoned: its panels still reach
    // the configuration, where a later start can find them.
    EXPECT_TRUE(waitUntil([] { return !BoardConfig::allPanelUrls().isEmpty(); }, 10s));
    EXPECT_TRUE(log.anyContains("[Fallback] ✅ 注入面板URL: "));
}

TEST_F(BoardInitializationTest, ASecondCallJoinsTheLoadingRunAndGetsItsError)
{
    // The remote configuration was never initialised: the run fails, and its
    // diagnostic probe keeps it in flight for a moment.
    BuildValues::instance().set(QStringLiteral("OSS_URL_1"), oss.document(QStringLiteral("missing"), {}, 300));
    makeNotifiers();
    test::BoardLogCapture log;
    std::exception_ptr first;
    std::exception_ptr second;
    int ended = 0;
    // Stores the exception for each caller separately and counts the end on both paths, so the
    // wait below finishes even if a call succeeds. The lambda captures by reference, so it must
    // outlive both coroutines.
    auto run = [&](std::exception_ptr* into) -> QCoro::Task<> {
        try {
            co_await init->initialize();
        } catch (...) {
            *into = std::current_exception();
        }
        ++ended;
    };
    // A QCoro task runs at once up to its first suspension. The first call is therefore already
    // loading when the second is made, which then joins it.
    auto a = run(&first);
    auto b = run(&second);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, 10s));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(log.anyContains("[Initialization] ⏳ 已有 init 在飞, await 同一 Future"));
    EXPECT_EQ(init->state().status, InitializationStatus::failed);
    EXPECT_EQ(init->state().errorMessage,
              QStringLiteral("Bad state: BoardConfig not initialized. Call initialize() first."));
    EXPECT_TRUE(diagnosticText().contains("\n堆栈: "));
}

TEST_F(BoardInitializationTest, StaleRaceResultsAreDroppedAndDuplicatesCollapse)
{
    setPanels({ oss.url(), QStringLiteral("https://b.example") });
    configure();
    // Loads the panel list without a start. Results are matched against that list, so the test
    // needs it, but no race of its own.
    await(BoardConfig::refresh());
    makeNotifiers();
    const QList<DomainRacingResult> results {
        { QStringLiteral("https://B.example"), false, {}, 40 },
        { oss.url(), true, QStringLiteral("socks5://127.0.0.1:1"), 30 },
        { QStringLiteral("https://b.example"), false, {}, 20 },
        { QStringLiteral("https://elsewhere.example"), false, {}, 5 },
        { oss.url(), false, {}, 35 },
    };
    ASSERT_TRUE(init->applyReachableDomains(init->racingGeneration(), results));
    const auto kept = init->reachableDomains();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).domain, QStringLiteral("https://b.example"));
    EXPECT_EQ(kept.at(1).domain, oss.url());
    EXPECT_TRUE(kept.at(1).viaProxy);

    // Read before the reset, which has to move the generation on. The same results that were
    // accepted above are then refused, and the emptied list stays empty.
    const int old = init->racingGeneration();
    init->resetReachableDomains();
    EXPECT_TRUE(init->reachableDomains().isEmpty());
    EXPECT_FALSE(init->applyReachableDomains(old, results));
    EXPECT_TRUE(init->reachableDomains().isEmpty());
}

TEST_F(BoardInitializationTest, RefreshStartsOverWithoutTheSnapshot)
{
    setPanels({ oss.url() });
    configure();
    makeNotifiers();
    await(init->initialize());
    // The first start has left a snapshot, so its absence from this log means that refresh passed
    // it over, not that there was none.
    test::BoardLogCapture log;
    await(init->refresh());
    EXPECT_EQ(init->state().status, InitializationStatus::ready);
    EXPECT_TRUE(log.anyContains("(bypassCache=true)"));
    EXPECT_FALSE(log.anyContains("快照命中"));
}

} // namespace
