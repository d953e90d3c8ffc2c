/*
 * Keeps invite data, commission history and user info in one observable state, and runs transfers,
 * withdrawals and code generation beside it. Panel calls go through the functions in InviteDeps,
 * which inviteProvider wires to the account providers and the SDK. An action raises its busy flag,
 * awaits its calls, then writes results or clears the flag on failure. Other work can change the
 * state during an await, so all but refresh merge into the state as it stands afterwards.
 * OwnerGone is rethrown everywhere, ahead of the general handlers, so nothing more is written once
 * the owner has gone.
 */
#include "usercentre/invite_notifier.h"

#include "account/providers/account_data_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"

#include <cmath>

namespace kestivo::usercentre {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("invite_notifier"));
    return instance;
}

// The raw text is for the log; what the user sees comes from humanizeError.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString yuanText(double yuan)
{
    return fixedDecimals(yuan, 2);
}

/// The records of a page, at most `room` of them.
QList<account::DomainCommission> mapPage(const QList<boardsdk::CommissionDetailModel>& page, qsizetype room)
{
    QList<account::DomainCommission> out;
    for (const auto& entry : page) {
        // Tested before appending, so a room of 0 gives an empty list.
        if (out.size() >= room)
            break;
        out.append(mapCommission(entry));
    }
    return out;
}

/// The invite data with at most the listed bound of codes.
account::DomainInvite boundedInviteInfo(boardsdk::InviteInfoModel info)
{
    // Cut before mapping, so that surplus codes cost no conversion.
    if (info.codes.size() > InviteState::kMaxListedCodes)
        info.codes.resize(InviteState::kMaxListedCodes);
    return mapInviteInfo(info);
}

/// Another page is asked for while the last one was full and the bound leaves room.
bool moreHistoryAfter(qsizetype pageRecords, qsizetype listed)
{
    // A short page is taken as the last one. A history that fills its pages exactly therefore
    // needs one more request, whose empty page ends the paging.
    return pageRecords >= InviteState::pageSize && listed < InviteState::kMaxListedCommissions;
}

/// A read through an account provider; the holder lives for the read.
template <typename T> QCoro::Task<T> readHolder(std::shared_ptr<account::PanelRead<T>> holder, bool fresh)
{
    // Invalidating comes first, so that future() reads anew instead of handing back an earlier
    // result.
    if (fresh)
        holder->invalidate();
    co_return co_await holder->future();
}

} // namespace

InviteNotifier::InviteNotifier(InviteDeps deps)
    : m_deps(std::move(deps))
{
    std::optional<account::DomainUser> user = m_deps.user ? m_deps.user->get() : std::nullopt;
    m_state = reactive::Source<InviteState>::make(initialState(std::move(user)));
    if (m_deps.user) {
        // Fills the user only while none is held, so a value already loaded is not replaced by a
        // later change of the account's user.
        m_watches.push_back(reactive::watch(m_deps.user, [this](const auto&, const auto& next) {
            if (next && !state().userInfo)
                update([&](InviteState& s) { s.userInfo = next; });
        }));
    }
    if (m_deps.session) {
        m_watches.push_back(reactive::watch(m_deps.session, [this](const auto& previous, const auto& next) {
            // Only the step from signed in to signed out clears the state, so that one account's
            // invite data is not left for the next.
            if (previous.isAuthenticated && !next.isAuthenticated)
                m_state->set(initialState(std::nullopt));
        }));
    }
}

InviteState InviteNotifier::initialState(std::optional<account::DomainUser> user)
{
    InviteState s;
    s.userInfo = std::move(user);
    return s;
}

// Changes a copy and publishes it as a whole, so watchers never see a half-made change. The error
// text is cleared before the change runs, which lets the change set a new one. Code that must
// leave an existing error in place calls m_state->set directly instead.
void InviteNotifier::update(const std::function<void(InviteState&)>& change)
{
    InviteState next = state();
    next.errorMessage.reset();
    change(next);
    m_state->set(std::move(next));
}

// Reloads invite data, first history page and user as one unit: either all three replace the
// state, or the old data stays and only the flags and the error text change. Returns whether it
// succeeded.
QCoro::Task<bool> InviteNotifier::refresh()
{
    // Both flags go up, so that an unforced loadInviteData, a transfer, a withdrawal or a history
    // load started meanwhile returns at once.
    update([](InviteState& s) {
        s.isLoading = true;
        s.isLoadingHistory = true;
    });
    // All three start before any is awaited, so they run together.
    auto infoTask = m_deps.inviteInfo(true);
    auto pageTask = m_deps.commissionPage(1, true);
    auto userTask = m_deps.userInfo(true);
    // Each read is caught on its own, so a failed one does not stop the others from being awaited.
    // The first failure in the order of the awaits is kept and the later ones are dropped.
    std::exception_ptr failure;
    std::optional<boardsdk::InviteInfoModel> info;
    std::optional<QList<boardsdk::CommissionDetailModel>> page;
    std::optional<boardsdk::UserModel> user;
    try {
        auto read = co_await carryFlow(m_owner, std::move(infoTask));
        info = std::move(read);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        auto read = co_await carryFlow(m_owner, std::move(pageTask));
        page = std::move(read);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        auto read = co_await carryFlow(m_owner, std::move(userTask));
        user = std::move(read);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        logger().info(QStringLiteral("刷新邀请数据失败: ") + errorText(failure));
        const QString message = humanizeError(failure);
        update([&](InviteState& s) {
            s.isLoading = false;
            s.isLoadingHistory = false;
            s.errorMessage = message;
        });
        co_return false;
    }
    // Built from a default state rather than merged, so flags, error text and page number return
    // to their initial values. With no failure recorded all three optionals are filled, which
    // makes the dereferences below valid.
    InviteState next;
    next.inviteData = boundedInviteInfo(std::move(*info));
    next.commissionHistory = mapPage(*page, InviteState::kMaxListedCommissions);
    next.userInfo = account::mapUser(*user);
    // Measured on the page as received, not on the cut list, because only the received size tells
    // whether the panel's page was full.
    next.hasMoreHistory = moreHistoryAfter(page->size(), next.commissionHistory.size());
    m_state->set(std::move(next));
    co_return true;
}

// Loads the invite data alone. force is for callers that have raised isLoading themselves, as
// transfer and withdrawal do; without it their reload would return at the first check. A failure
// ends up in the state and is not thrown, so a caller cannot tell it from the return.
QCoro::Task<> InviteNotifier::loadInviteData(bool force)
{
    if (state().isLoading && !force)
        co_return;
    update([](InviteState& s) { s.isLoading = true; });
    logger().info(QStringLiteral("加载邀请信息..."));
    try {
        auto info = co_await carryFlow(m_owner, m_deps.inviteInfo(true));
        const auto mapped = boundedInviteInfo(std::move(info));
        update([&](InviteState& s) {
            s.inviteData = mapped;
            s.isLoading = false;
        });
        logger().info(QStringLiteral("邀请信息加载成功"));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        const auto failure = std::current_exception();
        logger().info(QStringLiteral("加载邀请信息失败: ") + errorText(failure));
        const QString message = humanizeError(failure);
        update([&](InviteState& s) {
            s.isLoading = false;
            s.errorMessage = message;
        });
    }
}

// Refreshes only the user part. A failure is logged and leaves both the state and its error text
// untouched, so it can run beside loadInviteData without hiding that one's message.
QCoro::Task<> InviteNotifier::loadUserInfo()
{
    logger().info(QStringLiteral("加载用户信息..."));
    try {
        const auto user = co_await carryFlow(m_owner, m_deps.userInfo(false));
        const auto mapped = account::mapUser(user);
        // The error text of a load running beside it stays.
        InviteState next = state();
        next.userInfo = mapped;
        m_state->set(std::move(next));
        // The balance is held in cents: 1234 is logged as 12.34.
        logger().info(QStringLiteral("用户信息加载成功: 钱包余额 ¥") + yuanText(double(mapped.balanceInCents) / 100.0));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logger().info(QStringLiteral("加载用户信息失败: ") + errorText(std::current_exception()));
    }
}

// Moves commission into the wallet balance. The amount is in yuan and goes out in whole cents,
// halves rounded up: 0.125 is sent as 13. Returns false without an error text when another load is
// running, and false with one when the transfer fails.
QCoro::Task<bool> InviteNotifier::transferCommission(double amount)
{
    if (state().isLoading)
        co_return false;
    update([](InviteState& s) { s.isLoading = true; });
    logger().info(QStringLiteral("划转佣金到钱包: ¥") + yuanText(amount));
    std::exception_ptr failure;
    try {
        // The finiteness test is needed on its own: a NaN compares false with both bounds and
        // would otherwise reach the rounding.
        if (!std::isfinite(amount) || amount <= 0 || amount > kMaxTransferYuan)
            throw std::invalid_argument("划转失败");
        co_await carryFlow(m_owner, m_deps.ensureReady());
        // Half a cent and more goes up, as the panel's own forms round.
        const bool accepted = co_await carryFlow(m_owner, m_deps.transfer(std::llround(amount * 100.0)));
        // A refusal is turned into an exception so that it takes the same path as a network
        // failure: log, error text, flag cleared.
        if (!accepted)
            throw std::runtime_error("划转失败");
        // Both reloads start before either is awaited. Each copies the state only after its own
        // answer has come, with no await before it is written back, so neither undoes the other's
        // part. Their failures are handled inside them, so an accepted transfer is still reported
        // as done.
        auto reload = loadInviteData(true);
        auto user = loadUserInfo();
        co_await std::move(reload);
        co_await std::move(user);
        update([](InviteState& s) { s.isLoading = false; });
        logger().info(QStringLiteral("划转成功"));
        co_return true;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    logger().info(QStringLiteral("划转失败: ") + errorText(failure));
    const QString message = humanizeError(failure);
    update([&](InviteState& s) {
        s.isLoading = false;
        s.errorMessage = message;
    });
    co_return false;
}

// Asks for a payout of the commission. No amount is sent: the panel gets the method and the
// account, and the amount held here is only checked to be above zero.
QCoro::Task<bool> InviteNotifier::withdrawCommission(QString account, QString method)
{
    if (state().isLoading)
        co_return false;
    update([](InviteState& s) { s.isLoading = true; });
    logger().info(QStringLiteral("提现佣金: 方式=") + method);
    std::exception_ptr failure;
    try {
        if (!(state().availableCommission() > 0))
            throw std::runtime_error("可提现金额不足");
        co_await carryFlow(m_owner, m_deps.ensureReady());
        Json parameters = Json::object();
        parameters["account"] = account;
        const bool accepted = co_await carryFlow(m_owner, m_deps.withdraw(method, parameters));
        if (!accepted)
            throw std::runtime_error("提现申请失败");
        // Forced, because isLoading was raised above. The history reload starts after it and
        // returns at once if a history load is already running.
        co_await loadInviteData(true);
        co_await refreshCommissionHistory();
        update([](InviteState& s) { s.isLoading = false; });
        logger().info(QStringLiteral("提现申请提交成功"));
        co_return true;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    logger().info(QStringLiteral("提现申请失败: ") + errorText(failure));
    const QString message = humanizeError(failure);
    update([&](InviteState& s) {
        s.isLoading = false;
        s.errorMessage = message;
    });
    co_return false;
}

// Creates a new code and returns it. An empty result means either that a generation is already
// running, with the state untouched, or that this one failed, with the error text set.
QCoro::Task<std::optional<account::DomainInviteCode>> InviteNotifier::generateInviteCode()
{
    if (state().isGenerating)
        co_return std::nullopt;
    update([](InviteState& s) { s.isGenerating = true; });
    std::exception_ptr failure;
    try {
        logger().info(QStringLiteral("生成邀请码..."));
        co_await carryFlow(m_owner, m_deps.ensureReady());
        const QString text = co_await carryFlow(m_owner, m_deps.generateCode());
        account::DomainInviteCode code;
        // The panel's call yields only the code's text, so status and time are filled in here for
        // the returned value. The listed codes come from the reload instead.
        code.code = text;
        code.status = 0;
        code.createdAt = DateTime::now();
        // Not forced: this action holds isGenerating rather than isLoading, so the reload is
        // skipped when another load is already under way.
        co_await loadInviteData(false);
        update([](InviteState& s) { s.isGenerating = false; });
        logger().info(QStringLiteral("邀请码生成成功: ") + code.toString());
        co_return code;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    logger().info(QStringLiteral("生成邀请码失败: ") + errorText(failure));
    const QString message = humanizeError(failure);
    update([&](InviteState& s) {
        s.isGenerating = false;
        s.errorMessage = message;
    });
    co_return std::nullopt;
}

// Reads one history page and either appends it or puts it in place of the list. A failure is only
// logged and sets no error text.
QCoro::Task<> InviteNotifier::loadCommissionHistory(bool append, int page)
{
    if (state().isLoadingHistory)
        co_return;
    update([](InviteState& s) { s.isLoadingHistory = true; });
    logger().info(QStringLiteral("加载佣金历史... 页码: ") + QString::number(page));
    try {
        const auto read = co_await carryFlow(m_owner, m_deps.commissionPage(page, false));
        // Counted after the await, so the room matches the list the records are added to. A
        // replacing load has the whole bound as room, and the clamp to 0 keeps a full list from
        // giving a negative one.
        const qsizetype kept = append ? state().commissionHistory.size() : 0;
        const auto records = mapPage(read, std::max<qsizetype>(0, InviteState::kMaxListedCommissions - kept));
        update([&](InviteState& s) {
            // Has to come before hasMoreHistory is worked out, which depends on the new length of
            // the list.
            s.commissionHistory = append ? s.commissionHistory + records : records;
            s.currentHistoryPage = page;
            s.hasMoreHistory = moreHistoryAfter(read.size(), s.commissionHistory.size());
            s.isLoadingHistory = false;
        });
        logger().info(QStringLiteral("佣金历史加载成功: 第") + QString::number(page) + QStringLiteral("页，")
                      + QString::number(records.size()) + QStringLiteral(" 条记录"));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        logger().info(QStringLiteral("加载佣金历史失败: ") + errorText(std::current_exception()));
        // The list and its paging stay, so the same page can be asked again.
        InviteState next = state();
        // Only the flag is lowered, on a copy set directly, so an error text left by another
        // action survives.
        next.isLoadingHistory = false;
        m_state->set(std::move(next));
    }
}

// Page 1 without appending replaces the list and sets the page number back to 1, so paging starts
// over.
QCoro::Task<> InviteNotifier::refreshCommissionHistory()
{
    co_await loadCommissionHistory(false, 1);
}

QCoro::Task<> InviteNotifier::loadNextHistoryPage()
{
    // currentHistoryPage moves on only after a successful load, so a failed page is the one asked
    // for next time. With page 2 listed this asks for 3, and again for 3 if that fails.
    const InviteState& now = state();
    if (!now.hasMoreHistory || now.isLoadingHistory)
        co_return;
    co_await loadCommissionHistory(true, now.currentHistoryPage + 1);
}

const Provider<InviteNotifier> inviteProvider {
    "inviteProvider",
    [](HolderContainer& c) {
        // The read functions keep the container's address, so they must not be called after the
        // container is gone.
        HolderContainer* holders = &c;
        // Reads go through the account providers, where fresh decides about invalidating; the
        // three panel actions call the SDK directly. The user and session nodes are what the
        // constructor watches.
        InviteDeps deps {
            .ensureReady = [] { return account::ensureSdkReady(); },
            .inviteInfo
            = [holders](bool fresh) { return readHolder(holders->use(account::getInviteInfoProvider), fresh); },
            .commissionPage =
                [holders](int page, bool fresh) {
                    return readHolder(holders->use(account::getCommissionDetailsProvider, page), fresh);
                },
            .userInfo = [holders](bool fresh) { return readHolder(holders->use(account::getUserInfoProvider), fresh); },
            .generateCode = [] { return boardsdk::BoardSDK::instance().invite().generateInviteCode(); },
            .transfer
            = [](qint64 cents) { return boardsdk::BoardSDK::instance().invite().transferCommissionToBalance(cents); },
            .withdraw =
                [](QString method, Json parameters) {
                    return boardsdk::BoardSDK::instance().invite().withdrawCommission(std::move(method),
                                                                                      std::move(parameters));
                },
            .user = c.get(account::userInfoProvider).node(),
            .session = c.get(account::boardUserAuthProvider).node(),
        };
        return std::make_shared<InviteNotifier>(std::move(deps));
    }
};

} // namespace kestivo::usercentre
