/*
 * Gives the unlock check its result helpers: names for the enums, a one-line text form, and the
 * rules that attach a reason to a failure. The probes build results through unlockFailed or
 * unlockWithFailureReason, and toString joins the three name functions into text. Everything here
 * depends on its arguments alone, except the shared logger.
 */
#include "diagnostics/unlock_result.h"

#include "common/log/file_logger.h"

namespace kestivo {

const FileLogger& unlockCheckLogger()
{
    // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
    // callers may hold the reference.
    static const FileLogger instance(QStringLiteral("unlock_check_service"));
    return instance;
}

QString unlockServiceName(UnlockService service)
{
    // There is no default branch, so a compiler can warn when a new enumerator lacks a name. A
    // value outside the enum falls out of the switch and gives an empty string.
    switch (service) {
    case UnlockService::netflix:
        return QStringLiteral("netflix");
    case UnlockService::disneyPlus:
        return QStringLiteral("disneyPlus");
    case UnlockService::youtubePremium:
        return QStringLiteral("youtubePremium");
    case UnlockService::chatgpt:
        return QStringLiteral("chatgpt");
    case UnlockService::claude:
        return QStringLiteral("claude");
    case UnlockService::gemini:
        return QStringLiteral("gemini");
    case UnlockService::tiktok:
        return QStringLiteral("tiktok");
    case UnlockService::primeVideo:
        return QStringLiteral("primeVideo");
    case UnlockService::spotify:
        return QStringLiteral("spotify");
    case UnlockService::bilibiliHkMcTw:
        return QStringLiteral("bilibiliHkMcTw");
    case UnlockService::bahamutAnime:
        return QStringLiteral("bahamutAnime");
    }
    return {};
}

QString unlockStatusName(UnlockStatus status)
{
    switch (status) {
    case UnlockStatus::available:
        return QStringLiteral("available");
    case UnlockStatus::partial:
        return QStringLiteral("partial");
    case UnlockStatus::unavailable:
        return QStringLiteral("unavailable");
    case UnlockStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString unlockReasonName(UnlockReason reason)
{
    switch (reason) {
    case UnlockReason::badResponse:
        return QStringLiteral("badResponse");
    case UnlockReason::comingSoon:
        return QStringLiteral("comingSoon");
    case UnlockReason::httpStatus:
        return QStringLiteral("httpStatus");
    case UnlockReason::ipBanned:
        return QStringLiteral("ipBanned");
    case UnlockReason::network:
        return QStringLiteral("network");
    case UnlockReason::originalsOnly:
        return QStringLiteral("originalsOnly");
    case UnlockReason::regionUnsupported:
        return QStringLiteral("regionUnsupported");
    case UnlockReason::timeout:
        return QStringLiteral("timeout");
    }
    return {};
}

QString UnlockResult::toString() const
{
    const QString none = QStringLiteral("null");
    return QStringLiteral("UnlockResult(%1, %2, region=%3, reason=%4, detail=%5)")
        .arg(unlockServiceName(service), unlockStatusName(status), region.value_or(none),
             reason ? unlockReasonName(*reason) : none, detail.value_or(none));
}

UnlockResult unlockFailed(UnlockService service, UnlockReason reason, std::optional<QString> detail)
{
    // The region is left empty; a caller that knows it sets it afterwards, as classifyChatgpt
    // does.
    return UnlockResult { service, UnlockStatus::failed, std::nullopt, reason, std::move(detail) };
}

UnlockResult unlockWithFailureReason(UnlockService service, UnlockStatus status, std::optional<QString> region,
                                     std::optional<int> httpStatus)
{
    UnlockResult result { service, status, std::move(region), std::nullopt, std::nullopt };
    // The HTTP status is dropped here: an unavailable verdict reached from a 403 carries neither
    // reason nor detail.
    if (status != UnlockStatus::failed)
        return result;
    // A failure with 500 gets httpStatus and "500"; with no status there was no answer to quote,
    // so the reason is network.
    if (httpStatus) {
        result.reason = UnlockReason::httpStatus;
        result.detail = QString::number(*httpStatus);
    } else {
        result.reason = UnlockReason::network;
    }
    return result;
}

bool isAiBlockedLikely(const UnlockResult& result)
{
    const bool ai = result.service == UnlockService::chatgpt || result.service == UnlockService::claude
        || result.service == UnlockService::gemini;
    // Failures such as badResponse or httpStatus do not count, because there the service did
    // answer.
    return ai && result.status == UnlockStatus::failed
        && (result.reason == UnlockReason::network || result.reason == UnlockReason::timeout);
}

} // namespace kestivo
