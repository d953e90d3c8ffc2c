/*
 * Wraps long-lived desktop services in plain function objects, so their users need not know the
 * service types. The wrappers hold references or pointers and own nothing: each service must
 * outlive the functions made from it.
 */
#include "desktop/network_environment_hooks.h"

#include "desktop/detection_state.h"
#include "desktop/device_label.h"
#include "desktop/dial_failure_watch.h"
#include "desktop/ipv6_probe.h"
#include "desktop/lan_bypass.h"
#include "desktop/quic_block.h"
#include "state/global_state.h"

namespace kestivo {

std::function<std::optional<DialFailureBurst>(const QString&)> dialFailureFeed(DialFailureWatch& watch)
{
    return [&watch](const QString& line) -> std::optional<DialFailureBurst> {
        const auto summary = watch.feed(line);
        // A line that completes no summary yields none; otherwise the counts are copied out under
        // each key's tag.
        if (!summary)
            return std::nullopt;
        DialFailureBurst burst;
        for (const auto& [key, count] : summary->entries())
            burst.counts.append({ key.tag(), count });
        burst.tags = dialFailureTags(*summary);
        return burst;
    };
}

std::function<void()> exitAddressCheckStarter(DetectionState& detection)
{
    return [&detection] { detection.startCheck(); };
}

std::function<QCoro::Task<QString>()> panelUserAgentSource(GlobalState& global, DeviceLabel& label)
{
    return [&global, &label]() -> QCoro::Task<QString> {
        // Read before the first suspension, so the fallback is the base as it stood when the call
        // began.
        const QString base = global.ua();
        try {
            co_return co_await label.panelUserAgent(base);
        } catch (...) {
            co_return base;
        }
    };
}

NetworkEnvironment NetworkEnvironment::processWide()
{
    // Static because the returned struct holds only references.
    static Ipv6Probe probe;
    return { quicBlock(), lanBypass(), ipv6AutoEnable(), probe };
}

PipelineNetwork NetworkEnvironment::pipelineNetwork() const
{
    // The lambdas copy these pointers instead of capturing this, so the result stays valid after a
    // temporary NetworkEnvironment is gone.
    Ipv6AutoEnable* autoEnable = &ipv6;
    Ipv6Probe* usable = &probe;
    QuicBlock* block = &quic;
    return {
        .ipv6AutoEnable = [autoEnable](const Json& config, bool on) { return autoEnable->maybeEnable(config, on); },
        .hasUsableIpv6 = [usable] { return usable->hasUsableIpv6(); },
        .quicMode = [block] { return block->mode(); },
        .setQuicEffective = [block](QuicEffective effective) { block->publishEffective(effective); },
    };
}

std::function<QCoro::Task<>()> NetworkEnvironment::loadNetworkSwitches() const
{
    // The pointers live in the closure, not in the coroutine: bypass is read after the first load,
    // so the function object must stay alive until the task ends.
    return [block = &quic, bypass = &lan]() -> QCoro::Task<> {
        co_await block->load();
        co_await bypass->load();
    };
}

} // namespace kestivo
