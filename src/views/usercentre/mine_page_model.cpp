/*
 * Holds what the account page shows and carries out its actions. The card and the rows are
 * computed on demand from the shared holders, the remote switches and the registered pages; a
 * change in a watched holder raises a serial and emits changed(), which makes the page read them
 * again. Actions arrive by row id or by a direct call and run as detached coroutines. Most of
 * these are static steps that take a QPointer to the page and a copy of the services, since the
 * page can be destroyed during any wait. After a wait they touch the page only when the pointer
 * still holds.
 */
#include "views/usercentre/mine_page_model.h"

#include "account/models/board_exception.h"
#include "account/providers/session_holders.h"
#include "boardsdk/board_exceptions.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "l10n/app_localizations.h"
#include "state/holders/holder_container.h"
#include "state/holders/state_selectors.h"
#include "subscription/subscription_status_service.h"
#include "subscription/traffic_usage.h"
#include "usercentre/account_rules.h"
#include "usercentre/invite_notifier.h"

#include <QTimer>

namespace kestivo {

namespace {

// Built on first use, which keeps its construction out of static initialisation.
const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("mine_page"));
    return instance;
}

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

// Where the rows' pages live. A row whose page is not registered is hidden.
const QString kOrders = QStringLiteral("/mine/orders");
const QString kRecharge = QStringLiteral("/mine/recharge");
const QString kTrafficLog = QStringLiteral("/subscription");
const QString kTickets = QStringLiteral("/mine/tickets");
const QString kInvite = QStringLiteral("/mine/invite");
const QString kDocs = QStringLiteral("/docs");
const QString kNetCheck = QStringLiteral("/mine/net-check");
const QString kDevices = QStringLiteral("/mine/devices");
const QString kTools = QStringLiteral("/mine/tools");
// These two belong to no row. The renew button uses them: the purchase page when the current plan
// is found, the plan list otherwise.
const QString kPlans = QStringLiteral("/plans");
const QString kPurchase = QStringLiteral("/plans/purchase");

// The id comes back through activate() when the row is tapped, so a new row needs a matching
// branch there. The info text stays empty unless the caller gives one.
QVariantMap row(const char* id, const char* key, const char* icon, const QString& info = {})
{
    return { { QStringLiteral("id"), QString::fromLatin1(id) },
             { QStringLiteral("title"), text(key) },
             { QStringLiteral("icon"), QString::fromLatin1(icon) },
             { QStringLiteral("info"), info } };
}

// Reads a string two levels deep and trims it. Any other shape gives an empty string instead of an
// error: with "data" and "app_url", a reply of {"data": {"app_url": 5}} or one without "data" both
// end up empty, which callers treat as not configured.
QString jsonText(const Json& reply, const char* first, const char* second)
{
    if (!reply.is_object())
        return {};
    const auto outer = reply.find(first);
    if (outer == reply.end() || !outer->is_object())
        return {};
    const auto inner = outer->find(second);
    if (inner == outer->end() || !inner->is_string())
        return {};
    return QString::fromStdString(inner->get<std::string>()).trimmed();
}

} // namespace

// The watches come first, then the child models, which get this object as their parent. Every
// watched source leads to the same bump(), so the page does not need to know which one changed.
MinePageModel::MinePageModel(HolderContainer& holders, MineServices services, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.session);
    const auto bump = [this] { this->bump(); };
    m_watches.push_back(reactive::watch(m_services.session, [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(
        reactive::watch(holders.get(account::userInfoProvider).node(), [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(reactive::watch(holders.get(account::subscriptionInfoProvider).node(),
                                        [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(
        reactive::watch(holders.use(currentProfileProvider), [bump](const auto&, const auto&) { bump(); }));
    // The invite notifier is optional. Without it the commission is worked out from the user
    // record, which is already watched above.
    if (m_services.invite)
        m_watches.push_back(reactive::watch(m_services.invite->node(), [bump](const auto&, const auto&) { bump(); }));
    m_checkin = m_services.makeCheckinTile(this);
    m_reminders = m_services.makeReminders(this);
    // After the first frame: a page opened with the account already known
    // asks the panel for nothing.
    QTimer::singleShot(0, this, [this] {
        // Known means that both the email and the plan name are there. A subscription with an
        // email but no plan name still starts a refresh. The timer has this object as its context,
        // so nothing runs if the page is gone before it fires.
        const auto subscription = m_holders.get(account::subscriptionInfoProvider).state();
        const bool known = subscription && !subscription->email.isEmpty() && subscription->planName
            && !subscription->planName->isEmpty();
        if (!known)
            refresh();
    });
}

MinePageModel::~MinePageModel() = default;

// The serial changes with each bump, so a binding that passes it to card() or to the row methods
// calls them again. Those methods do not read the number themselves.
void MinePageModel::bump()
{
    ++m_serial;
    Q_EMIT changed();
}

bool MinePageModel::pageExists(const QString& location) const
{
    return m_services.hasPage(location);
}

std::optional<QString> MinePageModel::panelType() const
{
    return m_services.panelType();
}

MineFeatures MinePageModel::features() const
{
    return m_services.features();
}

// Puts the card together from four sources: the session, the subscription, the user and the
// current profile's header. Any of them may lack data, so each field has a fallback.
QVariantMap MinePageModel::card(int, int) const
{
    const auto session = m_services.session->get();
    const auto subscription = m_holders.get(account::subscriptionInfoProvider).state();
    const auto user = m_holders.get(account::userInfoProvider).state();
    const auto profile = m_holders.use(currentProfileProvider)->get();
    const auto header = profile ? profile->subscriptionInfo : std::nullopt;
    // The services may bring their own clock; the system's local time is used when they do not.
    const QDateTime now = m_services.localNow ? m_services.localNow() : QDateTime::currentDateTime();

    // The session's email goes first and the subscription's fills in when that is empty. With
    // neither, the card shows a dash, which is never masked.
    QString email = session.email.value_or(QString());
    if (email.isEmpty() && subscription)
        email = subscription->email;
    QString shownEmail = QStringLiteral("—");
    if (!email.isEmpty())
        shownEmail = m_emailMasked ? usercentre::maskEmail(email) : email;

    const auto usage = subscription::TrafficUsage::resolve(subscription, header, user);
    const auto expiry = subscription::effectiveExpiry(subscription, header);
    const bool expired = subscription::isSubscriptionExpired(expiry);
    // An expired plan takes precedence over the next reset date, and with neither the line stays
    // empty. The expiry is dereferenced only when expired is true, so isSubscriptionExpired() must
    // keep answering false for a missing date.
    QString statusLine;
    if (expired)
        statusLine = text("subscriptionExpiredDetail", { MessageArg(usercentre::cardDate(*expiry)) });
    else if (subscription && subscription->nextResetAt)
        statusLine = usercentre::resetText(subscription->nextResetAt->toQDateTime(), now);

    // The renew button is offered when at least one of its two target pages is registered, the
    // same pages that renewSteps() tries. The date is an empty string without an expiry, and
    // hasExpiry tells the two cases apart.
    return {
        { QStringLiteral("email"), shownEmail },
        { QStringLiteral("hasExpiry"), expiry.has_value() },
        { QStringLiteral("expiryDate"), expiry ? usercentre::cardDate(*expiry) : QString() },
        { QStringLiteral("expired"), expired },
        { QStringLiteral("planName"), subscription ? subscription->planName.value_or(QString()) : QString() },
        { QStringLiteral("usedText"), usage.formattedUsed() + QStringLiteral(" / ") + usage.formattedTotal() },
        { QStringLiteral("progress"), usage.progress() },
        { QStringLiteral("statusLine"), statusLine },
        { QStringLiteral("statusRed"), expired },
        { QStringLiteral("renewVisible"), pageExists(kPurchase) || pageExists(kPlans) },
    };
}

// Gives the commission known right now and, if nothing was loaded yet, starts a load for later.
// When the load changes the invite state, its watch calls bump() and the rows are read again with
// the new amount.
QString MinePageModel::inviteCommission() const
{
    if (!m_services.invite) {
        usercentre::InviteState known;
        known.userInfo = m_holders.get(account::userInfoProvider).state();
        return known.formattedAvailableCommission();
    }
    const usercentre::InviteState& now = m_services.invite->state();
    // A recorded error also blocks the load. Otherwise each rebuild after a failure would ask
    // again, and each new failure would cause the next rebuild.
    if (!now.inviteData && !now.isLoading && !now.errorMessage) {
        // After the build: no state changes while the rows are made.
        QTimer::singleShot(0, this, [invite = m_services.invite] { detachTask(invite->loadInviteData()); });
    }
    return now.formattedAvailableCommission();
}

// Builds the rows in the order they are shown. A row that opens a page needs that page registered,
// and some also need a remote switch or a fitting panel kind.
QVariantList MinePageModel::serviceRows(int, int) const
{
    const MineFeatures on = features();
    const auto kind = panelType();
    QVariantList rows;
    const auto add = [&](bool shown, QVariantMap entry) {
        if (shown)
            rows.push_back(std::move(entry));
    };
    add(pageExists(kOrders), row("orders", "mineOrderHistory", "receipt_long"));
    add(usercentre::showsTopUp(kind) && pageExists(kRecharge),
        row("recharge", "mineBalanceRecharge", "account_balance_wallet"));
    add(on.trafficDetails && pageExists(kTrafficLog), row("traffic", "mineTrafficDetails", "data_usage"));
    add(pageExists(kTickets), row("tickets", "mineMyTickets", "support_agent"));
    add(on.invite && pageExists(kInvite),
        row("invite", "mineInviteManagement", "group", text("mineCommissionBalance") + u':' + inviteCommission()));
    add(on.knowledgeBase && pageExists(kDocs), row("docs", "mineDocsCenter", "menu_book"));
    // The gift card, group and support rows depend on their switch alone, because they open a
    // sheet, a link or the support instead of a routed page.
    add(on.giftCard, row("giftCard", "mineGiftCardRedeem", "redeem"));
    add(pageExists(kNetCheck), row("netCheck", "networkDiagnostics", "network_check"));
    // Shown in every case, even with no address configured: websiteSteps() asks the panel on tap
    // and tells the user if there is none.
    add(true, row("website", "mineOfficialWebsite", "language"));
    add(on.joinGroup, row("group", "mineJoinGroup", "group"));
    add(on.customerService, row("support", "onlineSupport", "headset_mic"));
    return rows;
}

// The password row is there for every panel. The reset and web login rows need a panel kind that
// supports them, and the devices row also needs its page.
QVariantList MinePageModel::accountRows(int, int) const
{
    QVariantList rows { row("password", "mineChangePassword", "lock_outline") };
    if (usercentre::supportsAccountSecurity(panelType())) {
        rows.push_back(row("resetSubscription", "mineResetSubscription", "autorenew"));
        rows.push_back(row("webLogin", "mineWebQuickLogin", "link"));
        if (pageExists(kDevices))
            rows.push_back(row("devices", "mineLoginDevices", "devices"));
    }
    return rows;
}

bool MinePageModel::showsReminders(int) const
{
    return m_reminders && usercentre::supportsEmailReminder(panelType());
}

// The card picks the masked or the full address when it is built, so the change shows only after a
// bump().
void MinePageModel::toggleEmailMask()
{
    m_emailMasked = !m_emailMasked;
    bump();
}

void MinePageModel::refresh()
{
    detachTask(doRefresh());
}

void MinePageModel::renew()
{
    detachTask(handleRenew());
}

void MinePageModel::logout()
{
    detachTask(confirmLogout());
}

// Maps a row's id to its action. Pages are pushed without an extra value, and an id that matches
// no branch does nothing.
void MinePageModel::activate(const QString& id)
{
    const auto push = [this](const QString& location) { m_services.push(location, {}); };
    if (id == QLatin1String("orders"))
        push(kOrders);
    else if (id == QLatin1String("recharge"))
        push(kRecharge);
    else if (id == QLatin1String("traffic"))
        push(kTrafficLog);
    else if (id == QLatin1String("tickets"))
        push(kTickets);
    else if (id == QLatin1String("invite"))
        push(kInvite);
    else if (id == QLatin1String("docs"))
        push(kDocs);
    else if (id == QLatin1String("netCheck"))
        push(kNetCheck);
    else if (id == QLatin1String("devices"))
        push(kDevices);
    else if (id == QLatin1String("tools"))
        push(kTools);
    else if (id == QLatin1String("giftCard"))
        m_services.openGiftCard();
    else if (id == QLatin1String("password"))
        m_services.openChangePassword();
    else if (id == QLatin1String("website"))
        detachTask(openWebsite());
    else if (id == QLatin1String("group"))
        detachTask(openGroup());
    else if (id == QLatin1String("support"))
        m_services.openSupport();
    else if (id == QLatin1String("webLogin"))
        detachTask(openWebQuickLogin());
    else if (id == QLatin1String("resetSubscription"))
        detachTask(confirmResetSubscription());
}

// Hands this object over as a QPointer to a static coroutine, so that no raw this is kept across a
// wait. The other pairs of a method and its steps work the same way.
QCoro::Task<> MinePageModel::doRefresh()
{
    return refreshSteps(this);
}

// The refreshes are counted because they can overlap. Two presses make the count 2; the first to
// finish leaves 1, so the icon keeps turning until the second brings it to 0.
QCoro::Task<> MinePageModel::refreshSteps(QPointer<MinePageModel> self)
{
    // Each press starts its own refresh; the icon turns while any runs.
    ++self->m_refreshes;
    Q_EMIT self->changed();
    // Copied into the coroutine's frame, because the member it comes from is destroyed with the
    // page while the refresh may still be running.
    const auto refresh = self->m_services.refreshSilently;
    try {
        co_await refresh();
    } catch (...) {
        // The session records its own failures.
    }
    if (!self)
        co_return;
    --self->m_refreshes;
    Q_EMIT self->changed();
}

QCoro::Task<> MinePageModel::handleRenew()
{
    return renewSteps(this);
}

// Looks for the session's plan in the plan list, loading the list first when it is empty. If plan
// 7 is listed, the purchase page opens with planId 7. If it is not, or there is no plan or no
// purchase page, the plan list opens instead.
QCoro::Task<> MinePageModel::renewSteps(QPointer<MinePageModel> self)
{
    const auto services = self->m_services;
    const auto plan = services.session->get().subscriptionInfo;
    if (plan && self->pageExists(kPurchase)) {
        const qint64 planId = plan->planId;
        auto plans = services.plans();
        if (plans.isEmpty()) {
            co_await services.loadPlans();
            // The page is used again further down, so the steps end here if it closed during the
            // load.
            if (!self)
                co_return;
            plans = services.plans();
        }
        for (const auto& candidate : plans) {
            if (candidate.id == planId) {
                // The home's form: the plan alone, the page picks the period.
                services.push(kPurchase, QVariantMap { { QStringLiteral("planId"), candidate.id } });
                co_return;
            }
        }
    }
    if (self->pageExists(kPlans))
        services.push(kPlans, {});
}

QCoro::Task<> MinePageModel::openWebsite()
{
    return websiteSteps(this);
}

// The address from the remote configuration wins, and the panel is asked only when that is blank.
// The browser is opened even if the page has closed meanwhile, but the message about a missing
// address needs the page.
QCoro::Task<> MinePageModel::websiteSteps(QPointer<MinePageModel> self)
{
    const auto services = self->m_services;
    QString address = services.websiteUrl().trimmed();
    if (address.isEmpty()) {
        try {
            const Json reply = co_await services.panelGet(QStringLiteral("/guest/comm/config"));
            address = jsonText(reply, "data", "app_url");
        } catch (...) {
            // A panel that cannot tell leaves the site not configured.
            address.clear();
        }
    }
    if (!address.isEmpty()) {
        co_await services.launch(address);
        co_return;
    }
    if (self)
        services.toast(text("mineWebsiteNotConfigured"), ToastKind::error);
}

QCoro::Task<> MinePageModel::openGroup()
{
    return groupSteps(this);
}

// The configured link goes first, then the one from the panel's user configuration. A failed
// request and a reply without a link are kept apart, so the user reads either the reason or that
// no group is set.
QCoro::Task<> MinePageModel::groupSteps(QPointer<MinePageModel> self)
{
    const auto services = self->m_services;
    const QString configured = services.telegramGroupUrl().trimmed();
    if (!configured.isEmpty()) {
        co_await services.launch(configured);
        co_return;
    }
    std::exception_ptr failure;
    QString link;
    try {
        const Json reply = co_await services.panelGet(QStringLiteral("/user/comm/config"));
        link = jsonText(reply, "data", "telegram_discuss_link");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            services.toast(text("mineGroupFetchFailed") + QStringLiteral(": ") + humanizeError(failure),
                           ToastKind::error);
        co_return;
    }
    if (!link.isEmpty()) {
        co_await services.launch(link);
        co_return;
    }
    if (self)
        services.toast(text("mineGroupNotConfigured"), ToastKind::error);
}

QCoro::Task<> MinePageModel::openWebQuickLogin()
{
    return quickLoginSteps(this);
}

// The flag lets one request run at a time, and a second tap returns at once. It has to be cleared
// on every way out, which is why each error is caught and turned into a text first.
QCoro::Task<> MinePageModel::quickLoginSteps(QPointer<MinePageModel> self)
{
    if (self->m_openingWebLogin)
        co_return;
    self->m_openingWebLogin = true;
    const auto services = self->m_services;
    // The link signs anyone in for a minute: it is handed to the browser and
    // written nowhere else.
    std::optional<QString> failure;
    try {
        const QString link = co_await services.quickLoginUrl();
        // A browser that could not be opened counts as a failure too, though there is no message
        // to add.
        if (!co_await services.launch(link))
            failure = text("mineWebQuickLoginFailed");
    } catch (const boardsdk::BoardException& e) {
        failure = text("mineWebQuickLoginFailed") + QStringLiteral(": ") + safeUserText(e.message());
    } catch (const account::BoardException& e) {
        failure = text("mineWebQuickLoginFailed") + QStringLiteral(": ") + safeUserText(e.message());
    } catch (...) {
        failure = text("mineWebQuickLoginFailed");
    }
    // Told even when the page has closed, since the services are this coroutine's own copy. Only
    // the flag below needs the page.
    if (failure)
        services.toast(*failure, ToastKind::error);
    if (self)
        self->m_openingWebLogin = false;
}

QCoro::Task<> MinePageModel::confirmResetSubscription()
{
    return resetSteps(this);
}

QCoro::Task<> MinePageModel::resetSteps(QPointer<MinePageModel> self)
{
    if (self->m_resetting)
        co_return;
    const auto services = self->m_services;
    // Taken before the question: a second tap while it is open does nothing.
    self->m_resetting = true;
    // If the page closes while the question is open, the steps end after it and nothing is reset,
    // whatever the answer was.
    const std::optional<bool> answer = co_await services.confirmReset();
    if (!self)
        co_return;
    // Comparing the optional with true treats none like false, so a dismissed question counts as a
    // no. The flag must be released here, or the row would stay dead until the page is opened
    // again.
    if (answer != true) {
        self->m_resetting = false;
        co_return;
    }
    Q_EMIT self->changed();
    std::optional<QString> failure;
    try {
        // The flag stays set through the silent refresh as well, so a second reset cannot begin
        // before the new subscription data has been asked for.
        if (co_await services.resetSecurity()) {
            services.toast(text("mineResetSubscriptionSuccess"), ToastKind::success);
            co_await services.refreshSilently();
        } else {
            failure = text("mineResetSubscriptionFailed");
        }
    } catch (const boardsdk::BoardException& e) {
        failure = text("mineResetSubscriptionFailed") + QStringLiteral(": ") + safeUserText(e.message());
    } catch (const account::BoardException& e) {
        failure = text("mineResetSubscriptionFailed") + QStringLiteral(": ") + safeUserText(e.message());
    } catch (...) {
        failure = text("mineResetSubscriptionFailed");
    }
    if (failure) {
        logger().warning(QStringLiteral("重置订阅失败"));
        services.toast(*failure, ToastKind::error);
    }
    if (!self)
        co_return;
    self->m_resetting = false;
    Q_EMIT self->changed();
}

QCoro::Task<> MinePageModel::confirmLogout()
{
    // Copied before the question, because m_services goes with the page if that closes while the
    // dialog is open.
    const auto services = m_services;
    const std::optional<bool> answer = co_await services.confirmLogout();
    if (answer != true)
        co_return;
    // The page goes with the sign-out: what follows needs none of it.
    co_await logoutSteps(services);
}

// The services come by value, so the coroutine's frame owns them until the toast is shown, however
// soon the page and the caller are gone.
QCoro::Task<> MinePageModel::logoutSteps(MineServices services)
{
    // The dialog has closed before the sign-out, so the outcome is told
    // here in every case: a toast needs no page.
    std::exception_ptr failure;
    try {
        co_await services.logout();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        services.toast(text("logoutFailed", { MessageArg(humanizeError(failure)) }), ToastKind::error);
    else
        services.toast(text("loggedOutSuccess"), ToastKind::success);
}

} // namespace kestivo
