/*
 * Drives the probes in three nested layers. runUnlockChecks starts one runOne per entry and waits
 * for them all, runOne decides on the second attempt and on reporting, and attempt races a
 * detached settleProbe against a timer. The two racers share one Completer, and whichever
 * completes it first gives the attempt its result. The scheduler travels by reference, so it must
 * outlive the whole run.
 */
#include "diagnostics/unlock_runner.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "diagnostics/unlock_chain_probes.h"

#include <vector>

namespace kestivo {

namespace {

// Takes its parameters by value so that the callable and the completer stay alive in this
// coroutine's frame after a timed-out attempt has returned. A late probe then calls complete a
// second time, which Completer has to tolerate.
QCoro::Task<> settleProbe(UnlockProbe probe, UnlockHttpRef http, UnlockService service,
                          std::shared_ptr<Completer<UnlockResult>> done)
{
    UnlockResult result;
    try {
        result = co_await probe(std::move(http));
    } catch (...) {
        // An exception of any type counts as a network failure, which makes it eligible for the
        // second attempt.
        result = unlockFailed(service, UnlockReason::network);
    }
    done->complete(std::move(result));
}

QCoro::Task<UnlockResult> attempt(UnlockProbeEntry entry, UnlockHttpRef http, Scheduler& scheduler,
                                  std::chrono::milliseconds limit)
{
    auto done = Completer<UnlockResult>::create();
    const UnlockService service = entry.service;
    auto timer
        = scheduler.callAfter(limit, [done, service] { done->complete(unlockFailed(service, UnlockReason::timeout)); });
    detachTask(settleProbe(std::move(entry.probe), std::move(http), service, done));
    UnlockResult result = co_await done->future();
    timer->cancel();
    co_return result;
}

bool worthRetrying(const UnlockResult& result)
{
    return result.status == UnlockStatus::failed
        && (result.reason == UnlockReason::network || result.reason == UnlockReason::timeout);
}

QCoro::Task<> runOne(UnlockProbeEntry entry, UnlockHttpRef http, std::function<void(const UnlockResult&)> onResult,
                     std::function<bool()> isStale, Scheduler& scheduler, std::chrono::milliseconds limit)
{
    // entry is copied, not moved, since the second attempt and the log line still need it. With
    // the default limit of 10000 ms, two time-outs take about 20 seconds.
    UnlockResult result = co_await attempt(entry, http, scheduler, limit);
    if (worthRetrying(result) && !isStale())
        result = co_await attempt(entry, http, scheduler, limit);
    if (isStale())
        co_return;
    unlockCheckLogger().info(
        QStringLiteral("unlock %1: %2").arg(unlockServiceName(entry.service), unlockStatusName(result.status)));
    onResult(result);
}

template <auto Probe> UnlockProbe bound(const UnlockOrigins& origins)
{
    // Captured by copy, so the probe does not depend on the caller's object once the table is
    // built.
    return [origins](UnlockHttpRef http) { return Probe(std::move(http), origins); };
}

} // namespace

QList<UnlockProbeEntry> unlockProbeTable(const UnlockOrigins& origins)
{
    return {
        { UnlockService::netflix, bound<checkNetflix>(origins) },
        { UnlockService::disneyPlus, bound<checkDisneyPlus>(origins) },
        { UnlockService::youtubePremium, bound<checkYoutubePremium>(origins) },
        { UnlockService::chatgpt, bound<checkChatgpt>(origins) },
        { UnlockService::claude, bound<checkClaude>(origins) },
        { UnlockService::gemini, bound<checkGemini>(origins) },
        { UnlockService::tiktok, bound<checkTiktok>(origins) },
        { UnlockService::primeVideo, bound<checkPrimeVideo>(origins) },
        { UnlockService::spotify, bound<checkSpotify>(origins) },
        { UnlockService::bilibiliHkMcTw, bound<checkBilibiliHkMcTw>(origins) },
        { UnlockService::bahamutAnime, bound<checkBahamut>(origins) },
    };
}

QCoro::Task<> runUnlockChecks(UnlockHttpRef http, std::function<void(const UnlockResult&)> onResult,
                              std::function<bool()> isStale, UnlockRunOptions options)
{
    const QList<UnlockProbeEntry> probes
        = options.probes.isEmpty() ? unlockProbeTable(UnlockOrigins::fromBuildValues()) : options.probes;
    Scheduler& scheduler = options.scheduler ? *options.scheduler : Scheduler::system();
    std::vector<QCoro::Task<>> tasks;
    tasks.reserve(std::size_t(probes.size()));
    // QCoro tasks start running when called, so after this loop every probe is under way and the
    // awaits below only wait for the ends.
    for (const auto& entry : probes)
        tasks.push_back(runOne(entry, http, onResult, isStale, scheduler, options.attemptLimit));
    for (auto& task : tasks)
        co_await std::move(task);
}

} // namespace kestivo
