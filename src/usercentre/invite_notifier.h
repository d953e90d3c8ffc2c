#pragma once

// The one owner of the invitation state for the whole run: it loads codes,
// statistics, commission pages and balances from the panel, makes codes,
// transfers commission to the wallet and asks for withdrawals. It follows
// the session: the user record fills in when it arrives, and a sign-out puts
// the state back to its start. Operations never throw; a failure is logged
// and lands in the state's humanised error text.

#include "account/models/domain_user.h"
#include "account/session/user_auth_state.h"
#include "boardsdk/invite_api.h"
#include "boardsdk/user_api.h"
#include "common/async/owner_token.h"
#include "common/holder_container.h"
#include "common/json.h"
#include "common/reactive.h"
#include "common/required.h"
#include "usercentre/invite_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo::usercentre {

struct InviteDeps {
    /// The panel client is ready (or the wait failed).
    Required<QCoro::Task<>()> ensureReady;
    /// Reads of the panel; `fresh` drops what an earlier read left.
    Required<QCoro::Task<boardsdk::InviteInfoModel>(bool fresh)> inviteInfo;
    Required<QCoro::Task<QList<boardsdk::CommissionDetailModel>>(int page, bool fresh)> commissionPage;
    Required<QCoro::Task<boardsdk::UserModel>(bool fresh)> userInfo;
    Required<QCoro::Task<QString>()> generateCode;
    Required<QCoro::Task<bool>(qint64 cents)> transfer;
    Required<QCoro::Task<bool>(QString method, Json parameters)> withdraw;
    /// The session's user record and sign-in state.
    // optional: null starts without a user and follows no session (a page shown on its own)
    std::shared_ptr<reactive::Value<std::optional<account::DomainUser>>> user;
    // optional: null follows no sign-out (a page shown on its own)
    std::shared_ptr<reactive::Value<account::UserAuthState>> session;
};

class InviteNotifier {
public:
    explicit InviteNotifier(InviteDeps deps);
    InviteNotifier(const InviteNotifier&) = delete;
    InviteNotifier& operator=(const InviteNotifier&) = delete;

    const InviteState& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<InviteState>> node() const { return m_state; }

    /// Codes, page 1 and the user read afresh together; the whole state is
    /// replaced on success. A failure keeps the data shown.
    QCoro::Task<bool> refresh();
    /// Skipped while a load runs unless forced.
    QCoro::Task<> loadInviteData(bool force = false);
    /// The user record as the account providers hold it; a failure is only logged.
    QCoro::Task<> loadUserInfo();
    /// `amount` in yuan; refused at once while a load runs.
    QCoro::Task<bool> transferCommission(double amount);
    QCoro::Task<bool> withdrawCommission(QString account, QString method);
    /// None while one is made, or when it failed (the reason in the state).
    QCoro::Task<std::optional<account::DomainInviteCode>> generateInviteCode();
    QCoro::Task<> loadCommissionHistory(bool append, int page);
    QCoro::Task<> refreshCommissionHistory();
    QCoro::Task<> loadNextHistoryPage();

    /// The largest amount a transfer sends, in yuan: past it the cents no
    /// longer fit the panel's integers.
    static constexpr double kMaxTransferYuan = 1e12;

private:
    /// The state with `change` applied; the error text goes unless `change` sets it.
    void update(const std::function<void(InviteState&)>& change);
    static InviteState initialState(std::optional<account::DomainUser> user);

    InviteDeps m_deps;
    std::shared_ptr<reactive::Source<InviteState>> m_state;
    std::vector<reactive::Subscription> m_watches;
    OwnerToken m_owner;
};

/// The one notifier of the process, reading the panel through the account
/// providers and following the session notifier.
extern const Provider<InviteNotifier> inviteProvider;

} // namespace kestivo::usercentre
