#pragma once

// The account page's own rules, kept apart from its view so that each one can
// be checked on its own: how the e-mail is masked, how the traffic-reset line
// reads, which panel kinds carry which rows, and what the check-in tile says.

#include "boardsdk/user_api.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestivo::usercentre {

/// Up to three characters before the "@" (one when there are two), then
/// "***" and the domain; an address with no "@" or one character before it
/// stays as it is.
QString maskEmail(const QString& email);

/// The traffic-reset line: the whole days from now to the reset, cut toward
/// zero, so that anything within 24 hours either way reads "today".
QString resetText(const QDateTime& nextResetAt, const QDateTime& now);

/// The date as the account card writes it: "yyyy-MM-dd".
QString cardDate(const QDateTime& at);

/// The password, reset, web-dashboard and devices rows: a loaded configuration
/// whose panel kind, in any letter case, is one of the three known kinds.
/// panelType: none while the configuration is not loaded or names none.
bool supportsAccountSecurity(const std::optional<QString>& panelType);
/// The e-mail reminder switches: the same three kinds, in any letter case.
bool supportsEmailReminder(const std::optional<QString>& panelType);
/// The top-up row: any loaded kind but "xboard" as written (XBoard panels
/// have no balance top-up; the check is on the stored text).
bool showsTopUp(const std::optional<QString>& panelType);

/// The user can check in: offered, not done today, and no reason against it.
bool canCheckIn(const boardsdk::CheckinStatus& status);
/// The tile's tooltip: the panel's reason, else done today, else the plain
/// entry for a streak of one day or less, else the streak.
QString checkinTooltip(const boardsdk::CheckinStatus& status);

} // namespace kestivo::usercentre
