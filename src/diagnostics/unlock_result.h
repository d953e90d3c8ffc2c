#pragma once

// The vocabulary of the unlock check: the services it asks, the verdict on
// one service and why it was reached.

#include <QString>

#include <array>
#include <optional>

namespace kestivo {

class FileLogger;

/// In list order: the page shows them and the runner starts them so.
enum class UnlockService {
    netflix,
    disneyPlus,
    youtubePremium,
    chatgpt,
    claude,
    gemini,
    tiktok,
    primeVideo,
    spotify,
    bilibiliHkMcTw,
    bahamutAnime,
};

inline constexpr std::array<UnlockService, 11> kUnlockServices {
    UnlockService::netflix, UnlockService::disneyPlus,     UnlockService::youtubePremium, UnlockService::chatgpt,
    UnlockService::claude,  UnlockService::gemini,         UnlockService::tiktok,         UnlockService::primeVideo,
    UnlockService::spotify, UnlockService::bilibiliHkMcTw, UnlockService::bahamutAnime,
};

enum class UnlockStatus { available, partial, unavailable, failed };

enum class UnlockReason {
    badResponse,
    comingSoon,
    httpStatus,
    ipBanned,
    network,
    originalsOnly,
    regionUnsupported,
    timeout,
};

struct UnlockResult {
    UnlockService service = UnlockService::netflix;
    UnlockStatus status = UnlockStatus::failed;
    /// The node's country or region as the service reports it.
    std::optional<QString> region;
    std::optional<UnlockReason> reason;
    /// The HTTP status for httpStatus; Netflix's two title statuses "a_b".
    std::optional<QString> detail;

    bool operator==(const UnlockResult&) const = default;
    /// "UnlockResult(netflix, failed, region=null, reason=network, detail=null)".
    QString toString() const;
};

/// The member names, as log lines and text forms write them.
QString unlockServiceName(UnlockService service);
QString unlockStatusName(UnlockStatus status);
QString unlockReasonName(UnlockReason reason);

/// Failed for that reason, without a region.
UnlockResult unlockFailed(UnlockService service, UnlockReason reason, std::optional<QString> detail = std::nullopt);
/// For a verdict other than failed: that status and region, no reason. For
/// failed: reason httpStatus with the status as detail when there was one,
/// else reason network. The region is kept either way.
UnlockResult unlockWithFailureReason(UnlockService service, UnlockStatus status, std::optional<QString> region,
                                     std::optional<int> httpStatus);
/// An AI service that could not be reached at all: such services often drop
/// the connections of nodes they refuse instead of answering.
bool isAiBlockedLikely(const UnlockResult& result);

/// The check's log lines go under one tag.
const FileLogger& unlockCheckLogger();

} // namespace kestivo
