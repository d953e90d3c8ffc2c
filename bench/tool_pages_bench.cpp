// The connections and logs pages' models under load. Goals: a poll of 2,000
// connections applied within 5 ms; one second of a 5,000 lines/s log stream
// (the list writes and the page's redraws) under 100 ms of the UI thread,
// that is 10 % of one core. Resident memory is reported after each run so
// that growth across runs shows; the two minute-long runs report it after
// the first 10 simulated seconds and at the end, which should be flat.

#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/preferences.h"
#include "views/tools/connections_model.h"
#include "views/tools/logs_model.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <initializer_list>
#include <string>

#include <benchmark/benchmark.h>

using namespace kestivo;

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024 * 1024) : 0;
}

struct State {
    int argc = 0;
    QCoreApplication app { argc, nullptr };
    Preferences prefs { nullptr };
    AppBootstrap bootstrap { prefs };
    GlobalState global { bootstrap };
    std::unique_ptr<HolderContainer> holders;

    State()
    {
        global.setConfig(AppBootstrap::fallbackConfig());
        global.setAppState(AppBootstrap::createInitialAppState(10));
        holders = std::make_unique<HolderContainer>(global);
    }
};

Connection connection(int n, qint64 bytes)
{
    Connection c;
    c.id = QStringLiteral("c-%1").arg(n);
    c.upload = bytes;
    c.download = bytes * 4;
    c.start = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(-n));
    c.metadata.network = QStringLiteral("tcp");
    c.metadata.host = QStringLiteral("host-%1.example.com").arg(n);
    c.metadata.destinationIP = QStringLiteral("10.0.%1.%2").arg(n / 256).arg(n % 256);
    c.metadata.destinationPort = QStringLiteral("443");
    c.metadata.process = QStringLiteral("process-%1").arg(n % 40);
    c.chains = { QStringLiteral("node %1").arg(n % 30), QStringLiteral("Proxy") };
    return c;
}

} // namespace

// 2,000 live connections as the core reports them, moving on one poll at a
// time: every connection's bytes grew, 20 finished, 20 new.
struct LiveConnections {
    QList<Connection> live;
    int next = 2000;
    qint64 round = 0;

    LiveConnections()
    {
        for (int n = 0; n < 2000; ++n)
            live.append(connection(n, 1000));
    }
    void advance()
    {
        ++round;
        live.remove(0, 20);
        for (int i = 0; i < 20; ++i)
            live.append(connection(next++, 0));
        for (Connection& c : live)
            c.upload = c.upload.value_or(0) + round;
    }
};

// The connections page over a core that reports `core.live`.
struct ConnectionsPage {
    State s;
    LiveConnections core;
    ConnectionsModel page { deps() };

    ConnectionsDeps deps()
    {
        return ConnectionsDeps {
            .holders = *s.holders,
            .fetch = [this]() -> QCoro::Task<std::optional<QList<Connection>>> {
                co_return std::optional<QList<Connection>>(core.live);
            },
            .closeOne = [](QString) {},
            .closeAll = []() -> QCoro::Task<bool> { co_return true; },
            .confirm = [](QString, QString) -> QCoro::Task<bool> { co_return true; },
            .notify = [](QString) {},
            .copy = [](QString) {},
        };
    }
};

// A minute of simulated seconds, `second` once for each; resident memory is
// reported after each of the `sampled` seconds and at the end.
template <typename Step> static void runMinute(benchmark::State& state, std::initializer_list<int> sampled, Step second)
{
    for (int n = 1; n <= 60; ++n) {
        second();
        if (std::find(sampled.begin(), sampled.end(), n) != sampled.end())
            state.counters["rss_" + std::to_string(n) + "s_MB"] = residentMegabytes();
    }
    state.counters["rss_60s_MB"] = residentMegabytes();
}

static void BM_ConnectionsPoll2000(benchmark::State& state)
{
    ConnectionsPage p;
    p.page.poll();
    for (auto _ : state) {
        state.PauseTiming();
        p.core.advance();
        state.ResumeTiming();
        p.page.poll();
    }
    benchmark::DoNotOptimize(p.page.rowCount());
    state.counters["rows"] = p.page.rowCount();
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_ConnectionsPoll2000)->Unit(benchmark::kMillisecond);

// A minute of polls (one a second); the recent list fills to its bound,
// which it holds from the 25th second on.
static void BM_ConnectionsMinuteMemory(benchmark::State& state)
{
    for (auto _ : state) {
        ConnectionsPage p;
        runMinute(state, { 10, 30 }, [&p] {
            p.core.advance();
            p.page.poll();
        });
    }
}
BENCHMARK(BM_ConnectionsMinuteMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The logs page at the debug level, redrawing as soon as lines arrive, over
// the stream below.
struct LogsPage {
    State s;
    LogsModel page { deps() };
    Logs& logs = s.holders->get(logsProvider);
    qint64 line = 0;

    LogsDeps deps()
    {
        s.holders->get(patchClashConfigProvider).updateState([](const ClashConfig& current) {
            return current.copyWith([](ClashConfig& c) { c.logLevel = LogLevel::debug; });
        });
        return LogsDeps {
            .holders = *s.holders,
            .exportLogs = []() -> QCoro::Task<bool> { co_return true; },
            .showMessage = [](QString, QString) {},
            .throttle = std::chrono::milliseconds(0),
        };
    }

    // One simulated second of the stream: three throttle windows of about
    // 1,667 lines each, the page redrawing after each.
    void second()
    {
        for (int window = 0; window < 3; ++window) {
            for (int i = 0; i < 1667; ++i) {
                Log log;
                log.logLevel = i % 7 == 0 ? LogLevel::warning : LogLevel::info;
                log.payload
                    = QStringLiteral("[TCP] 127.0.0.1:%1 --> host-%2.example.com:443 match Proxy").arg(line++).arg(i);
                logs.add(log);
            }
            QCoreApplication::processEvents();
        }
    }
};

// One simulated second: 5,000 lines into the 500-line list, with the page
// redrawing after every 300 ms window (about 3.3 redraws a second).
static void BM_LogsSecondAt5000LinesPerSecond(benchmark::State& state)
{
    LogsPage p;
    for (auto _ : state)
        p.second();
    state.counters["redraws"] = p.page.redraws();
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_LogsSecondAt5000LinesPerSecond)->Unit(benchmark::kMillisecond);

// A minute of the same stream.
static void BM_LogsMinuteMemory(benchmark::State& state)
{
    for (auto _ : state) {
        LogsPage p;
        runMinute(state, { 10 }, [&p] { p.second(); });
        state.counters["rows"] = p.page.rowCount();
    }
}
BENCHMARK(BM_LogsMinuteMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
