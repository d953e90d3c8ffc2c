/*
 * Presents the fixed list of services as rows and derives each row's texts and state from its
 * verdict when a view asks. The order of kUnlockServices is the row order, and results are kept by
 * service, so they may arrive in any order. A row without a result is pending during a run and
 * idle otherwise. The number of rows never changes, so updates are announced as changed data, not
 * as a model reset.
 */
#include "views/diagnostics/unlock_check_rows.h"

#include "l10n/app_localizations.h"
#include "l10n/rows_follow_language.h"

#include <algorithm>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

} // namespace

UnlockCheckRows::UnlockCheckRows(QObject* parent)
    : QAbstractListModel(parent)
{
    // No text is stored in the rows, so a change of language needs no more than a new read by the
    // views.
    rowsFollowLanguage(*this);
}

int UnlockCheckRows::rowCount(const QModelIndex& parent) const
{
    // A flat list: Qt asks for children with a valid parent, and rows have none.
    return parent.isValid() ? 0 : int(kUnlockServices.size());
}

QHash<int, QByteArray> UnlockCheckRows::roleNames() const
{
    // The page's delegates use these names, so a rename here must be made there too.
    return { { NameRole, "name" },
             { SubtitleRole, "subtitle" },
             { RegionRole, "region" },
             { ChipTextRole, "chipText" },
             { ToneRole, "tone" },
             { PendingRole, "pending" },
             { AccessibleNameRole, "accessibleName" } };
}

QVariant UnlockCheckRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(kUnlockServices.size()))
        return {};
    const UnlockService service = kUnlockServices.at(std::size_t(index.row()));
    const auto found = m_results.constFind(service);
    // An empty optional means no verdict yet, a different case from a verdict of failure.
    const std::optional<UnlockResult> result
        = found == m_results.cend() ? std::nullopt : std::optional<UnlockResult>(*found);
    switch (role) {
    case NameRole:
        return displayName(service);
    case SubtitleRole:
        return result ? subtitleOf(*result) : QString();
    case RegionRole:
        return result ? result->region.value_or(QString()) : QString();
    case ChipTextRole:
        return chipText(result);
    case ToneRole:
        return toneOf(result);
    case PendingRole:
        // Before the first run a row has no result but is not pending either, so it shows as idle.
        return !result && m_running;
    case AccessibleNameRole: {
        // What a reader says for the row: name, region, verdict, reason.
        QStringList parts { displayName(service) };
        if (result && result->region)
            parts << *result->region;
        // A pending row is read out by its name alone. With a result the verdict follows name and
        // region, and without one outside a run the idle text does.
        if (result || !m_running)
            parts << chipText(result);
        if (result && !subtitleOf(*result).isEmpty())
            parts << subtitleOf(*result);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

void UnlockCheckRows::reset(bool running)
{
    // Old verdicts go before the views are told, so none of them shows up in the new run.
    m_results.clear();
    m_running = running;
    changedAll();
}

// A second verdict for the same service replaces the first. The service must be in
// kUnlockServices, since its position there is its row.
void UnlockCheckRows::setResult(const UnlockResult& result)
{
    m_results.insert(result.service, result);
    const auto at = std::find(kUnlockServices.begin(), kUnlockServices.end(), result.service);
    const QModelIndex row = index(int(at - kUnlockServices.begin()));
    Q_EMIT dataChanged(row, row);
}

// Verdicts are kept. At the end of a run, rows still without one turn from pending to idle.
void UnlockCheckRows::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    changedAll();
}

void UnlockCheckRows::changedAll()
{
    // Both ends are inclusive, hence the minus one. No roles are named, which tells views that all
    // may have changed.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

// Brand names are the same in each language; the last two services have translated names. With no
// default case, a compiler can warn when a new service is not handled.
QString UnlockCheckRows::displayName(UnlockService service)
{
    switch (service) {
    case UnlockService::netflix:
        return QStringLiteral("Netflix");
    case UnlockService::disneyPlus:
        return QStringLiteral("Disney+");
    case UnlockService::youtubePremium:
        return QStringLiteral("YouTube Premium");
    case UnlockService::chatgpt:
        return QStringLiteral("ChatGPT");
    case UnlockService::claude:
        return QStringLiteral("Claude");
    case UnlockService::gemini:
        return QStringLiteral("Gemini");
    case UnlockService::tiktok:
        return QStringLiteral("TikTok");
    case UnlockService::primeVideo:
        return QStringLiteral("Amazon Prime Video");
    case UnlockService::spotify:
        return QStringLiteral("Spotify");
    case UnlockService::bilibiliHkMcTw:
        return text("unlockServiceBilibiliHkMcTw");
    case UnlockService::bahamutAnime:
        return text("unlockServiceBahamut");
    }
    return {};
}

QString UnlockCheckRows::subtitleOf(const UnlockResult& result)
{
    // Tested before the reason, so this explanation wins even when the result also carries one.
    if (isAiBlockedLikely(result))
        return text("unlockReasonAiBlocked");
    // The empty text also keeps the row's spoken name from ending in a stray comma.
    if (!result.reason)
        return {};
    switch (*result.reason) {
    case UnlockReason::ipBanned:
        return text("unlockReasonIpBanned");
    case UnlockReason::originalsOnly:
        return text("unlockReasonOriginalsOnly");
    case UnlockReason::comingSoon:
        return text("unlockReasonComingSoon");
    case UnlockReason::regionUnsupported:
        return text("unlockReasonRegionUnsupported");
    case UnlockReason::timeout:
        return text("unlockReasonTimeout");
    case UnlockReason::network:
        return text("unlockReasonNetwork");
    case UnlockReason::badResponse:
        return text("unlockReasonBadResponse");
    case UnlockReason::httpStatus:
        // The detail is put into the sentence; without one an empty text takes its place.
        return appLocalizations().unlockReasonHttpStatus(result.detail.value_or(QString()));
    }
    return {};
}

// The page gets a word, not a colour: "idle" without a verdict, otherwise the status's own name.
QString UnlockCheckRows::toneOf(const std::optional<UnlockResult>& result)
{
    if (!result)
        return QStringLiteral("idle");
    return unlockStatusName(result->status);
}

QString UnlockCheckRows::chipText(const std::optional<UnlockResult>& result)
{
    // A pending row gets the idle text too, because the run's state is not known here; PendingRole
    // tells the two apart.
    if (!result)
        return text("unlockCheckIdle");
    switch (result->status) {
    case UnlockStatus::available:
        return text("unlockStatusAvailable");
    case UnlockStatus::partial:
        return text("unlockStatusPartial");
    case UnlockStatus::unavailable:
        return text("unlockStatusUnavailable");
    case UnlockStatus::failed:
        return text("unlockStatusFailed");
    }
    return {};
}

} // namespace kestivo
