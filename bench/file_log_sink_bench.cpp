// What one logged line costs the thread that logs it: the sink scrubs and
// queues on the caller's thread and leaves the disk to its worker thread.

#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_CommonPrintPerLine(benchmark::State& state)
{
    int argc = 1;
    char name[] = "file_log_sink_bench";
    char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    kestivo::FileLogSinkOptions options;
    options.logsDir = dir.path();
    kestivo::FileLogSink sink(options);
    // Initialised, so every 200th line hands a batch to the worker thread.
    bool ready = false;
    [](kestivo::FileLogSink& s, bool& done) -> QCoro::Task<> {
        co_await s.init();
        done = true;
    }(sink, ready);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const kestivo::CommonPrint print(&sink);
    qint64 n = 0;
    for (auto _ : state) {
        print.log(QStringLiteral("[updateStatus] 连接状态 → connected, 节点 %1 延迟 120ms").arg(++n));
        if (n % 1000 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // let the flush timer and completions run
            state.ResumeTiming();
        }
    }
    sink.drainBlocking();
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommonPrintPerLine);

} // namespace
