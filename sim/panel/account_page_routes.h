#pragma once

// The account page's routes of the signed-in account: the password change,
// gift cards, the user's community links and the daily check-in. No stock
// panel has check-in, and V2Board has no gift cards (its forks do, on a
// route of their own): those routes answer only behind their switches, so
// that the stand-in behaves as a stock panel by default.

#include "panel_accounts.h"
#include "panel_call.h"

#include <QHash>
#include <QSet>

namespace sim {

/// Turned on and off through /_sim/switch?name=…&on=1.
struct AccountPageSwitches {
    /// /user/checkin answers (GET the status, POST a check-in).
    bool checkin = false;
    /// A check-in is refused with the panel's message.
    bool checkinRefused = false;
    /// The forks' /user/redeemgiftcard with "giftcard" answers.
    bool forkGiftCard = false;
    /// A password change ends every session of the account, the changing
    /// one included (some panels do).
    bool passwordEndsSessions = false;

    /// Sets the switch of that name; false for an unknown name.
    bool set(const QString& name, bool on);
};

class AccountPageRoutes : public RouteFamily {
public:
    /// A code that redeems once, and one that is used from the start.
    static inline const QString kValidGiftCode = QStringLiteral("KESTIVO-GIFT-10");
    static inline const QString kUsedGiftCode = QStringLiteral("KESTIVO-GIFT-USED");
    static constexpr qint64 kGiftCents = 1000;

    AccountPageRoutes(PanelAccounts& accounts, PanelKind kind, const AccountPageSwitches& switches)
        : m_accounts(accounts)
        , m_kind(kind)
        , m_switches(switches)
    { }

    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    struct CheckinDay {
        qint64 day = -1;
        qint64 streak = 0;
    };
    PanelReply changePassword(const PanelCall& call);
    PanelReply redeem(const PanelCall& call, const QString& code);
    PanelReply checkinStatus(const PanelCall& call);
    PanelReply checkin(const PanelCall& call);

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    const AccountPageSwitches& m_switches;
    QSet<QString> m_usedCodes { kUsedGiftCode };
    QHash<QString, CheckinDay> m_checkins;
};

} // namespace sim
