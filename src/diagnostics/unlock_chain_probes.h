#pragma once

// The probes that need a chain of requests, a later one using what an
// earlier one returned: Netflix, Disney+ and Bahamut Anime. Their steps'
// classifiers are pure; the client's cookie jar carries cookies between
// steps.

#include "diagnostics/unlock_probes.h"

#include <variant>

namespace kestivo {

/// What one step hands on: the text the next step needs, or the verdict
/// that ends the probe.
using StepOutcome = std::variant<QString, UnlockResult>;

enum class NetflixTitlesOutcome { originalsOnly, blocked, checkRegion, failed };

/// A verdict from the speed-test answer, or none to go on to the titles.
std::optional<UnlockResult> classifyNetflixCdn(int status, const QString& body);
NetflixTitlesOutcome classifyNetflixTitles(int first, int second);
/// "US" without a Location or a usable fourth "/"-piece.
QString netflixRegionFromLocation(const std::optional<QString>& location);

StepOutcome classifyDisneyDevice(int status, const QString& body);
StepOutcome classifyDisneyToken(int status, const QString& body);
bool disneyUnavailableFromUrl(const QUrl& url);
std::optional<UnlockResult> classifyDisneyGraphql(int status, const QString& body, bool unavailableLanding);
std::optional<UnlockResult> disneyFallbackRegion(const QString& body);
UnlockResult disneyGraphqlFallbackMissing(int status, const QString& body);

std::optional<QString> bahamutDeviceId(const QString& body);
bool bahamutTokenUnlocked(const QString& body);
std::optional<QString> bahamutRegion(const QString& body);

/// The Disney+ device registration body, without white space.
QString disneyDeviceBody();

QCoro::Task<UnlockResult> checkNetflix(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkDisneyPlus(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkBahamut(UnlockHttpRef http, UnlockOrigins origins);

} // namespace kestivo
