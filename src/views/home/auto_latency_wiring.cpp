#include "views/home/auto_latency_wiring.h"

#include "app/controller/app_controller.h"
#include "core/facade/mihomo_core.h"
#include "views/proxies/delay_testing.h"

namespace kestivo {

namespace {

// Plain functions rather than capturing coroutine lambdas: the frame keeps
// its arguments, whatever becomes of the function object that started it.
QCoro::Task<bool> coreReadyForTests(MihomoCore* core)
{
    // The pre-login configuration holds only the fallback node; measuring
    // it tells the user nothing about their nodes.
    co_return core->isInit() && !core->bootstrapApplied();
}

QCoro::Task<> testNodes(std::shared_ptr<DelayTester> tester, QStringList names, QString testUrl)
{
    QList<Proxy> nodes;
    nodes.reserve(names.size());
    for (const QString& name : names)
        nodes.append(Proxy { name, QString(), std::nullopt });
    const std::optional<QString> url = testUrl;
    co_await tester->delayTest(std::move(nodes), url);
}

} // namespace

AutoLatencyDeps autoLatencyDeps(AppController& controller)
{
    MihomoCore* core = &controller.core();
    auto tester = std::make_shared<DelayTester>(delayTestDeps(controller));
    return AutoLatencyDeps {
        .coreReady = [core] { return coreReadyForTests(core); },
        .delayTest = [tester](QStringList names,
                              QString testUrl) { return testNodes(tester, std::move(names), std::move(testUrl)); },
        .flushDnsCache = [core] { return core->flushDnsCache(); },
    };
}

} // namespace kestivo
