/*
 * Builds the models behind the home tab once, in the constructor, then keeps them in step with the
 * session, the plan record, the window width and the application state. Reactive watches held in
 * m_watches turn those changes into changed() signals, calls on the subscription guard or the
 * token dialog. firstShowLoad() does the one-time loading after the first frame, and
 * applicationResumed() repeats the plan refresh at spaced intervals. The longer flows are static
 * coroutines that hold the page by QPointer, because it can be destroyed while they wait; boolean
 * members keep the dialog and the bell from running twice.
 */
#include "views/home/account_home_model.h"

#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "common/async/detached_task.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/state_selectors.h"
#include "subscription/guard_state_handle.h"
#include "subscription/subscription_guard_service.h"
#include "ui/home_slots.h"
#include "views/home/auto_latency_service.h"
#include "views/home/connect_toggle_mixin.h"
#include "views/home/outbound_mode_model.h"
#include "views/home/subscription_connect_guard.h"
#include "views/proxies/proxies_route.h"

#include <QGuiApplication>
#include <QTimer>

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("account_home_page"));
    return instance;
}

/// What the guard reads while the page lives: the session as the page sees
/// it, the plan record and the current profile.
class PageGuardHandle : public subscription::GuardStateHandle {
public:
    // Holds the session node rather than a copy of its state, so each authState() call returns
    // what is published at that moment.
    PageGuardHandle(HolderContainer& holders, std::shared_ptr<reactive::Value<account::UserAuthState>> session)
        : m_holders(holders)
        , m_session(std::move(session))
    { }
    account::UserAuthState authState() const override { return m_session->get(); }
    std::optional<account::DomainSubscription> planRecord() const override
    {
        return m_holders.get(account::subscriptionInfoProvider).state();
    }
    std::optional<Profile> currentProfile() const override { return m_holders.use(currentProfileProvider)->get(); }

private:
    HolderContainer& m_holders;
    std::shared_ptr<reactive::Value<account::UserAuthState>> m_session;
};

// True for a missing plan, an empty email, or a plan name that is absent or empty. The null test
// comes first because the later ones dereference the plan: a record with an email but the name ""
// still counts as incomplete.
bool planRecordIncomplete(const std::optional<account::DomainSubscription>& plan)
{
    return !plan || plan->email.isEmpty() || !plan->planName || plan->planName->isEmpty();
}

} // namespace

// Children are created with this as parent, so QObject deletes them with the page. m_services is
// filled before m_scheduler because the scheduler reference is taken from it; the member order in
// the class must keep that.
AccountHomeModel::AccountHomeModel(HolderContainer& holders, AccountHomeServices services, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_services(std::move(services))
    , m_scheduler(m_services.scheduler ? *m_services.scheduler : Scheduler::system())
{
    Q_ASSERT(m_services.session);
    m_narrow = holders.use(isMobileViewProvider);

    m_slots = new HomeSlots(this);
    m_slots->setProperty("desktop", false);
    // One guard object is shared by the slot's connect control and the round button below, so both
    // ask the same instance before connecting.
    auto guard = std::make_shared<SubscriptionConnectGuard>(m_services.guard);
    m_slots->setConnectBinding(new LiveConnectBinding(
        holders,
        std::make_unique<ConnectToggleMixin>(connectToggleDeps(holders, guard, m_services.updateStatus.function())),
        this));
    m_connectButton
        = new BoardConnectButtonModel(connectToggleDeps(holders, guard, m_services.updateStatus.function()), this);
    m_slots->setStatus(new LiveHomeStatus(holders, m_services.nodeLine, this));
    if (m_services.detection)
        m_slots->setExitCountry(new ExitCountryModel(holders, *m_services.detection, this));
    m_tunSwitch = new TunSwitchModel(holders, m_services.resetTunAdminDenied.function(), this);
    m_outboundMode
        = new OutboundModeModel(holders.get(patchClashConfigProvider), m_services.changeMode.function(), this);
    // Works on a copy so that the card's session can be replaced by the page's own; whatever the
    // caller put in usage.session is overwritten.
    auto usage = m_services.usage;
    usage.session = m_services.session;
    m_usage = new SubscriptionUsageModel(holders, std::move(usage), this);
    // The push callback is captured by value, so opening the node list does not reach back into
    // this page.
    m_nodeSelector = new NodeSelectorModel(holders,
                                           NodeSelectorServices {
                                               .importState = m_services.importState,
                                               .retryNodeImport = m_services.retryNodeImport,
                                               .openNodeList = [push = m_services.push] { push(kProxiesLocation, {}); },
                                               .latency = m_services.latency,
                                           },
                                           this);
    if (m_services.preferences)
        m_connectHint = new FirstConnectHintModel(*m_services.preferences, holders.get(runTimeProvider).node(), this);
    m_noticeBanner = m_services.noticeBanner(this);
    if (m_services.nodeLines)
        m_nodeLines = m_services.nodeLines(this);
    if (m_services.recommendApps)
        m_recommendApps = new RecommendAppsModel(*m_services.recommendApps, this);

    // The guard reads the account through this page's handle and stands
    // aside once the page and its handle are gone.
    m_guardHandle = std::make_shared<PageGuardHandle>(holders, m_services.session);
    m_services.guard.initialize(m_guardHandle);
    // A run time that already has a value means the page was built during a run, so the guard is
    // started here. It comes after initialize(), which gives the guard its handle.
    if (holders.get(runTimeProvider).node()->get().has_value())
        m_services.guard.startGuard();

    // The subscriptions live in m_watches, which is destroyed with the page, so the callbacks may
    // capture this.
    m_watches.push_back(reactive::watch(m_services.session,
                                        [this](const account::UserAuthState& before,
                                               const account::UserAuthState& now) { sessionChanged(before, now); }));
    m_watches.push_back(reactive::watch(holders.get(account::subscriptionInfoProvider).node(),
                                        [this](const std::optional<account::DomainSubscription>&,
                                               const std::optional<account::DomainSubscription>& now) {
                                            // A plan that becomes null is not passed on; the guard
                                            // hears only of a record that is present.
                                            if (now)
                                                m_services.guard.onSubscriptionInfoChanged();
                                        }));
    // changed() is the notify signal of narrow, bellFilled and supportVisible together, so a
    // change in one makes QML read all three again.
    m_watches.push_back(reactive::watch(m_narrow, [this](bool, bool) { Q_EMIT changed(); }));
    // The support channel arrives with the panel's remote configuration.
    m_watches.push_back(reactive::watch(account::initializationProvider()->source(),
                                        [this](const auto&, const auto&) { Q_EMIT changed(); }));
    if (m_services.hasBannerNotices)
        m_watches.push_back(reactive::watch(m_services.hasBannerNotices, [this](bool, bool) { Q_EMIT changed(); }));

    // The cast gives null under a plain QCoreApplication, and the page then has no resume refresh
    // of its own.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationResumed();
        });
    }
}

// Undoes the initialize() of firstShowLoad(), with the same holders address as the key. It also
// runs when the page was destroyed before its first show.
AccountHomeModel::~AccountHomeModel()
{
    if (m_services.latency)
        m_services.latency->detach(&m_holders);
}

LiveConnectBinding* AccountHomeModel::connectBinding() const
{
    return m_slots->connectBinding();
}

LiveHomeStatus* AccountHomeModel::status() const
{
    return m_slots->status();
}

bool AccountHomeModel::bellFilled() const
{
    return m_services.hasBannerNotices && m_services.hasBannerNotices->get();
}

bool AccountHomeModel::supportVisible() const
{
    return m_services.hasCustomerService();
}

bool AccountHomeModel::narrow() const
{
    return m_narrow->get();
}

// Only records the state and signals a real change. Resume refreshes and the token dialog read
// m_shown at the time they want to act.
void AccountHomeModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void AccountHomeModel::firstShowLoad()
{
    if (m_initialLoadDone)
        return;
    // Set before the loading starts, so a second call returns at once even while the first
    // requests are still running.
    m_initialLoadDone = true;
    const auto& session = m_services.session->get();
    // A complete plan record saves the request; so does a signed-out session. This refresh passes
    // true for reimportProfile, while the one on resume passes false.
    if (session.isAuthenticated && planRecordIncomplete(m_holders.get(account::subscriptionInfoProvider).state())) {
        logger().info(QStringLiteral("首次显示: 套餐信息不全,静默刷新"));
        detachTask(m_services.refreshSubscriptionInfo(true));
    }
    if (m_services.latency)
        m_services.latency->initialize(&m_holders);
    m_services.fetchNotices(false);
}

// Takes the callback by value, so the coroutine frame owns it and the refresh can finish after the
// page is gone. Failures are logged and swallowed, since nobody awaits the result.
QCoro::Task<> AccountHomeModel::quietRefresh(std::function<QCoro::Task<>(bool)> refresh)
{
    try {
        co_await refresh(false);
    } catch (...) {
        logger().warning(QStringLiteral("回到前台刷新失败(忽略)"),
                         LogError::fromExceptionPtr(std::current_exception()));
    }
}

void AccountHomeModel::applicationResumed()
{
    if (!m_shown || !m_services.session->get().isAuthenticated)
        return;
    const auto now = m_scheduler.now();
    // With the 300 second spacing, a resume 299 seconds after the last refresh is skipped and one
    // at 300 seconds goes through. A skipped resume leaves the mark alone, so frequent switching
    // cannot postpone the next refresh.
    if (m_lastResumeRefreshAt && now - *m_lastResumeRefreshAt < kResumeRefreshSpacing)
        return;
    // Marked before the request starts, so a failed refresh also uses up the interval.
    m_lastResumeRefreshAt = now;
    detachTask(quietRefresh(m_services.refreshSubscriptionInfo.function()));
}

// Acts on the change into the expired state, not on the state itself: a session republished with
// the same error does not ask for a second dialog.
void AccountHomeModel::sessionChanged(const account::UserAuthState& before, const account::UserAuthState& now)
{
    const bool expiredNow = now.errorMessage == account::kTokenExpired;
    const bool expiredBefore = before.errorMessage == account::kTokenExpired;
    if (!expiredNow || expiredBefore || m_tokenDialogShown)
        return;
    // Waits for the event loop, so the dialog does not open inside the session's own notification.
    // Having this as context drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { detachTask(tokenExpiredDialog(this)); });
}

QCoro::Task<> AccountHomeModel::tokenExpiredDialog(QPointer<AccountHomeModel> self)
{
    // Checked again because the page may have been hidden, or another dialog opened, since the
    // call was queued.
    if (!self || !self->m_shown || self->m_tokenDialogShown)
        co_return;
    self->m_tokenDialogShown = true;
    // Built before the await: a temporary inside it is what g++ 12 mishandles.
    auto& texts = appLocalizations();
    const QString title = texts.text(QStringLiteral("xboardTokenExpiredTitle"));
    const QString content = texts.text(QStringLiteral("xboardTokenExpiredContent"));
    const QString action = texts.text(QStringLiteral("xboardRelogin"));
    // Copied into the coroutine frame, so the callable outlives the page if that is destroyed
    // while the dialog is open. signOut below is copied for the same reason.
    auto show = self->m_services.showTokenExpiredDialog;
    co_await show(title, content, action);
    // Each await can outlast the page, so self is tested again before any member is touched.
    if (!self)
        co_return;
    self->m_tokenDialogShown = false;
    self->m_services.clearTokenExpiredError();
    // A failing sign-out goes on to the caller; the page then stays.
    auto signOut = self->m_services.handleTokenExpired;
    co_await signOut();
    // Reached only when the sign-out did not throw.
    if (self)
        self->m_services.go(QStringLiteral("/login"));
}

void AccountHomeModel::openNotices()
{
    // Presses are ignored while an earlier bell action is still running.
    if (m_bellRunning)
        return;
    detachTask(bell(this));
}

QCoro::Task<> AccountHomeModel::bell(QPointer<AccountHomeModel> self)
{
    // Needs no null test: a QCoro task runs at once up to its first suspension, while
    // openNotices() is still on the stack. The flag is therefore set before that call returns.
    self->m_bellRunning = true;
    auto run = self->m_services.noticeBell;
    try {
        co_await run();
    } catch (...) {
        // Released on failure too, otherwise the bell would stay dead for the rest of the page's
        // life. The exception then goes on to the detached task.
        if (self)
            self->m_bellRunning = false;
        throw;
    }
    if (self)
        self->m_bellRunning = false;
}

void AccountHomeModel::openSupport()
{
    m_services.openSupport();
}

} // namespace kestivo
