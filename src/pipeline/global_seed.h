#pragma once

// Judging the core's GLOBAL group from its proxies map (GET /proxies): which
// members really carry traffic, which automatic group or confirmed-alive
// node to point GLOBAL at, and what to do about the user's own pick.

#include "common/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

enum class GlobalFix { none, replayUserPick, reseed };

/// "GlobalFix." + the member name.
QString globalFixText(GlobalFix fix);

/// Not a built-in outbound or an internal entry, and not known dead.
bool isRealOutbound(const QString& name, const std::optional<QString>& type, std::optional<bool> alive);
bool isRealOutboundIn(const QString& name, const Json& proxies);
/// The last delay test of the entry was positive.
bool hasFreshDelay(const Json& entry);
/// The automatic group (url-test, fallback) with the most members whose
/// current node is alive with a fresh delay; the earlier one on a tie.
std::optional<QString> pickAutoGroupForGlobal(const QStringList& names, const Json& proxies);
/// The first alive node whose last positive delay test ended at or after since.
std::optional<QString> pickConfirmedAlive(const QStringList& names, const Json& proxies, const QDateTime& since);
GlobalFix decideGlobalFix(const std::optional<QString>& now, const Json& proxies,
                          const std::optional<QString>& userPick);

} // namespace kestivo
