#pragma once

// The signed-in devices page's rules over the panel's session list: which
// session is this installation, how a user agent reads as a device, when a
// session counts as online or as an old sign-in, whether "sign out all
// others" may run, and how an address is masked for display.

#include "boardsdk/user_api.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestivo::usercentre {

using boardsdk::ActiveSession;

/// The last use, else the sign-in time; none without either.
std::optional<QDateTime> sessionTime(const ActiveSession& session);

/// The user agent (empty when absent) ends in this installation's label.
bool sameInstall(const ActiveSession& session, const QString& installId);

/// Fills in absent current flags: the unflagged session carrying this
/// install id with the latest time becomes current, every other unflagged
/// one not; current sessions come first, each group in the input order.
/// Without such a session, or when every flag is known, the list stays.
QList<ActiveSession> markCurrentByInstallId(const QList<ActiveSession>& sessions, const QString& installId);

/// A short device name: the client's own label, else operating system and
/// browser, else the text itself cut to 40 UTF-16 units with "…" (never
/// inside a surrogate pair).
QString summarizeUserAgent(const QString& userAgent);

/// Used within the last 600 s, both ends included; a use in the future or
/// none is not online.
bool isSessionOnline(const ActiveSession& session, const QDateTime& now);

/// Fresh: current, without a time, or used within 30 days; stale: the rest.
/// Both keep the input order.
std::pair<QList<ActiveSession>, QList<ActiveSession>> splitStaleSessions(const QList<ActiveSession>& sessions,
                                                                         const QDateTime& now);

/// Some session is current, some is not, and no flag is unknown.
bool canKickOthers(const QList<ActiveSession>& sessions);

/// Some session's current flag is unknown.
bool anyUnknownCurrent(const QList<ActiveSession>& sessions);

/// The sessions "sign out all other devices" sends: not current (an unknown
/// flag never qualifies) and not an older sign-in of this installation.
QList<ActiveSession> kickTargets(const QList<ActiveSession>& sessions, const QString& installId);

/// IPv4 addresses keep their first two numbers ("203.0.*.*"), IPv6 its first
/// two groups ("2001:db8:*"); none for an absent or blank text.
std::optional<QString> maskIpForDisplay(const std::optional<QString>& ip);

} // namespace kestivo::usercentre
