#pragma once

#include "pipeline/pipeline_services.h"

namespace kestivo {

/// A host whose IPv6 never switches on and is not usable, QUIC blocked, and
/// nobody listening for the QUIC outcome.
inline PipelineNetwork quietNetwork()
{
    return {
        .ipv6AutoEnable = [](const Json&, bool) -> QCoro::Task<bool> { co_return false; },
        .hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return false; },
        .quicMode = [] { return QuicBlockMode::block; },
        .setQuicEffective = [](QuicEffective) {},
    };
}

} // namespace kestivo
