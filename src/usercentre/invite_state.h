#pragma once

// What the client knows of the user's invitations: the codes and statistics,
// the commission records loaded so far and the user's balances, with the
// flags of the operations under way. Amounts of the statistics and records
// are yuan; the user record keeps integer cents.

#include "account/models/domain_invite.h"
#include "account/models/domain_user.h"
#include "boardsdk/invite_api.h"
#include "boardsdk/user_api.h"
#include "common/record.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestivo::usercentre {

struct InviteState {
    static constexpr int pageSize = 10;
    /// The most invite codes and commission records kept: an account has a
    /// handful of codes and pages of ten records; a panel that sends tens of
    /// thousands would hold the window while each row is laid out.
    static constexpr int kMaxListedCodes = 1000;
    static constexpr int kMaxListedCommissions = 1000;

    /// Absent until the first successful load.
    std::optional<account::DomainInvite> inviteData;
    /// The loaded pages in the panel's order, later pages appended.
    QList<account::DomainCommission> commissionHistory;
    std::optional<account::DomainUser> userInfo;
    /// A refresh, an invite-data load, a transfer or a withdrawal runs.
    bool isLoading = false;
    bool isGenerating = false;
    bool isLoadingHistory = false;
    /// The humanised text of the last failure.
    std::optional<QString> errorMessage;
    /// The last loaded page, from 1.
    int currentHistoryPage = 1;
    /// The last loaded page was full.
    bool hasMoreHistory = true;

    KESTIVO_VALUE_RECORD(InviteState, KESTIVO_FIELD(inviteData), KESTIVO_FIELD(commissionHistory),
                         KESTIVO_FIELD(userInfo), KESTIVO_FIELD(isLoading), KESTIVO_FIELD(isGenerating),
                         KESTIVO_FIELD(isLoadingHistory), KESTIVO_FIELD(errorMessage),
                         KESTIVO_FIELD(currentHistoryPage), KESTIVO_FIELD(hasMoreHistory))

    /// The commission that can be transferred or withdrawn, in yuan; 0 without invite data.
    double availableCommission() const;
    /// The available commission, else the user's commission balance, else "···".
    QString formattedAvailableCommission() const;
    /// The user's wallet balance, "···" without a user record.
    QString formattedWalletBalance() const;
    QString formattedPendingCommission() const;
    QString formattedCommission() const;
};

/// "¥" and two decimals below 1000 yuan, from 1000 on "¥", the thousands with
/// one decimal and "k". Digits come from the exact value of the double with
/// ties away from zero (0.125 gives ¥0.13), not from printf's ties to even.
QString formatCommissionAmount(double yuan);
/// The exact value of `value` with `decimals` decimals, ties away from zero.
QString fixedDecimals(double value, int decimals);

/// A typed amount, trimmed and read in the C locale (sign, fraction,
/// exponent, no group separators); none when it does not read, is not
/// finite, or is longer than any amount.
std::optional<double> readTypedAmount(const QString& text);

/// Trimmed, "https://" put in front unless an http or https scheme is there,
/// trailing "/" removed; empty when nothing is left or it has no host.
QString normalizeSiteUrl(const std::optional<QString>& value);
/// The register link of a code on the first usable address of the invite
/// domain, the site address and the panel address, the code percent-encoded;
/// the bare code without one.
QString buildInviteUrl(const QString& code, const std::optional<QString>& inviteDomain,
                       const std::optional<QString>& panelUrl, const std::optional<QString>& siteUrl);

account::DomainInvite mapInviteInfo(const boardsdk::InviteInfoModel& info);
account::DomainInviteCode mapInviteCode(const boardsdk::InviteCodeModel& code);
account::DomainCommission mapCommission(const boardsdk::CommissionDetailModel& entry);

} // namespace kestivo::usercentre
