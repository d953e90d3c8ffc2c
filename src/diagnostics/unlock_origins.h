#pragma once

// Where the unlock check's probes send their requests, and the two public
// tokens of the services' own web clients that two probes present. Both are
// build values: the origins default to the services' public sites, and the
// tokens are never in the code or in a log line.

#include <QMap>
#include <QString>

#include <optional>

namespace kestivo {

/// The endpoints whose hosts the probes need, by their key in the build value.
enum class UnlockEndpoint {
    netflixApi, ///< the speed-test API
    netflixWeb,
    disneyDeviceApi,
    disneyWeb, ///< the bare domain
    disneyWebWww,
    bahamutWeb,
    chatgptWeb,
    openaiApi,
    claudeWeb,
    geminiWeb,
    tiktokWeb,
    youtubeWeb,
    primeVideoWeb,
    spotifyWeb,
    bilibiliApi,
};

struct UnlockOrigins {
    /// The public sites.
    UnlockOrigins();

    /// The origin ("https://host[:port]") of an endpoint, without a slash.
    QString origin(UnlockEndpoint endpoint) const { return m_origins.value(endpoint); }
    /// The origin followed by `pathAndQuery` (which starts with "/").
    QString url(UnlockEndpoint endpoint, const QString& pathAndQuery) const { return origin(endpoint) + pathAndQuery; }
    void setOrigin(UnlockEndpoint endpoint, QString origin) { m_origins.insert(endpoint, std::move(origin)); }

    /// Netflix's speed-test token; empty skips the speed-test step.
    QString netflixToken;
    /// The Disney+ web client's bearer token; empty fails the Disney+ probe.
    QString disneyToken;

    /// A JSON object from endpoint key (e.g. "netflixWeb") to an https
    /// origin (http for a loopback host); keys it leaves out keep the public
    /// site. Anything else (an
    /// unknown key, an address that is not https with a host and no path, a
    /// text past 8 KiB) gives none and the reason in `error`.
    static std::optional<UnlockOrigins> fromSetting(const QString& text, QString* error = nullptr);
    /// The origins of the build value (the public sites when it is absent or
    /// refused, with the reason logged) and the tokens of the build values.
    static UnlockOrigins fromBuildValues();

    static constexpr const char* kOriginsKey = "UNLOCK_CHECK_ORIGINS";
    static constexpr const char* kNetflixTokenKey = "UNLOCK_NETFLIX_TOKEN";
    static constexpr const char* kDisneyTokenKey = "UNLOCK_DISNEY_TOKEN";

private:
    QMap<UnlockEndpoint, QString> m_origins;
};

} // namespace kestivo
