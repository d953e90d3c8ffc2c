#pragma once

// The rule that rejects UDP port 443 (QUIC), put in or taken out by the
// user's QUIC setting, and how QUIC ends up blocked for the settings page.

#include "common/config_document.h"
#include "pipeline/pipeline_services.h"

#include <string_view>

namespace kestivo {

/// The rule this client puts in front of the profile's rules.
inline constexpr std::string_view quicRejectRule = "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT";

/// Upper-cased, every space removed.
std::string normalizedRule(std::string_view rule);
/// An AND of exactly "network UDP" and "destination port 443" rejected.
bool isBlanketQuicReject(std::string_view rule);
/// Whether the (normalised) rule could catch UDP traffic to port 443.
bool ruleMayMatchUdp443(std::string_view normalized);
/// The profile's blanket reject comes before every rule that could catch
/// UDP 443 traffic.
bool profileBlocksQuicFirst(const Json* rules);
bool prependQuicReject(Json& config);
int stripBlanketQuicReject(Json& config);
/// A reject of UDP 443 limited by further conditions.
bool hasScopedQuicReject(const Json& config);

QuicEffective applyQuicBlockMode(Json& config, QuicBlockMode mode, const LogFn& log);
/// The core's own QUIC switch: experimental.zuvi-block-quic.
void setKernelQuicBlock(Json& config, QuicBlockMode mode);
/// Corrects the effect for the rules the client itself put in front.
QuicEffective refineQuicEffective(QuicEffective effective, const Json& userRules);

} // namespace kestivo
