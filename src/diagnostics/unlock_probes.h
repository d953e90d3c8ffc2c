#pragma once

// The probes that decide from one answer of a service, or from two fetched
// at once, and their classifiers (pure, so the rules are tested as tables).
// A probe never throws: a failed request is part of its verdict.

#include "diagnostics/unlock_http.h"
#include "diagnostics/unlock_origins.h"
#include "diagnostics/unlock_result.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

using UnlockHttpRef = std::shared_ptr<UnlockHttp>;

/// A verdict with no detail.
UnlockResult unlockVerdict(UnlockService service, UnlockStatus status, std::optional<QString> region = std::nullopt,
                           std::optional<UnlockReason> reason = std::nullopt);
/// 200 to 299.
bool isHttpSuccess(int status);

/// The answer, or none when the request failed.
QCoro::Task<std::optional<UnlockResponse>> tryUnlockGet(UnlockHttp& http, QString url, UnlockHeaders headers = {},
                                                        bool followRedirects = true);

UnlockResult classifyChatgpt(const std::optional<QString>& trace, const std::optional<QString>& compliance);
UnlockResult classifyClaude(const QString& body);
UnlockResult classifyGemini(const QString& body);

struct TiktokAnswer {
    int status = 0;
    QString body;
};
UnlockStatus tiktokStatus(int status, const QString& body);
std::optional<QString> tiktokRegion(const QString& body);
UnlockResult classifyTiktok(const std::optional<TiktokAnswer>& first, const std::optional<TiktokAnswer>& second);

UnlockResult classifyYoutubePremium(int status, const QString& body);
std::optional<QString> youtubeRegion(const QString& body);
UnlockResult classifyPrimeVideo(const QString& body);
UnlockResult classifySpotify(int status, const QUrl& finalUri, const QString& body);
std::optional<QString> spotifyRegionFromUrl(const QUrl& url);
std::optional<QString> spotifyRegionFromBody(const QString& body);
UnlockResult classifyBilibili(const QString& body);

QCoro::Task<UnlockResult> checkChatgpt(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkClaude(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkGemini(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkTiktok(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkYoutubePremium(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkPrimeVideo(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkSpotify(UnlockHttpRef http, UnlockOrigins origins);
QCoro::Task<UnlockResult> checkBilibiliHkMcTw(UnlockHttpRef http, UnlockOrigins origins);

} // namespace kestivo
