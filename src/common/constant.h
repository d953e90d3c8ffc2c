#pragma once

// Small constants and tests shared by the delay tests, the proxy views, the
// automatic tasks and the start-up migration.

#include "common/date_time.h"

#include <QString>

#include <chrono>
#include <optional>

namespace kestivo {

/// The core's built-in outbounds (DIRECT, REJECT, REJECT-DROP, COMPATIBLE,
/// PASS), in any letter case: not nodes.
bool isPseudoOutbound(const QString& name);
/// Whether the profile is due a refresh: an hour or more since its last
/// update; never when it has not been updated.
bool isProfileActiveRefreshDue(const std::optional<DateTime>& lastUpdate, const DateTime& now);
/// The delay test's time-out in milliseconds: slower handshakes (Hysteria,
/// Hysteria2, TUIC) get 12 s, every other type 5 s.
int delayTimeoutForType(const QString& proxyType);
/// The retry delay after `failures` consecutive failures: zero below one,
/// then 20, 40, 80, 160, 320 minutes and 360 minutes from the sixth on.
std::chrono::minutes autoTaskBackoff(int failures);
/// Whether the URL is the former default connectivity-check address, in its
/// https or http form.
bool isLegacyDefaultTestUrl(const QString& url);

/// How an image filter treats the pixels beyond the image's edges.
enum class FilterEdgeMode { clamp, repeated, mirror, decal };

/// A Gaussian blur, as modal barriers and blurred panels draw it.
struct BlurFilter {
    double sigmaX = 0;
    double sigmaY = 0;
    FilterEdgeMode edgeMode = FilterEdgeMode::clamp;
    bool operator==(const BlurFilter&) const = default;
};

/// The blur of modal barriers and blurred panels: sigma 5, mirrored edges.
BlurFilter commonFilter();

/// The height of page headers, in logical pixels.
inline constexpr double kHeaderHeight = 40.0;

/// The desktop's text scale factor, read once at first use.
double defaultTextScaleFactor();

} // namespace kestivo
