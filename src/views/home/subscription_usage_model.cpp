/*
 * Builds the home's usage card as a map of texts and flags, and runs the renew action. inputs()
 * gathers the session, the user, the plan record and the profile's traffic record, and
 * describeUsageCard() picks one face from them. Four watches move the serial, refresh the skin's
 * summary and signal, which makes QML ask for the card again. Renewing passes through one
 * process-wide flag and a static coroutine that checks after each wait whether the model still
 * exists.
 */
#include "views/home/subscription_usage_model.h"

#include "account/providers/session_holders.h"
#include "common/async/detached_task.h"
#include "common/enum_traits.h"
#include "common/log/file_logger.h"
#include "l10n/app_localizations.h"
#include "state/holders/holder_container.h"
#include "state/holders/state_selectors.h"
#include "subscription/subscription_status_service.h"
#include "subscription/traffic_usage.h"

#include <algorithm>

namespace kestivo {

namespace {

using subscription::SubscriptionStatusType;

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("subscription_usage_card"));
    return instance;
}

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

QString dateText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dateTimeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

const QString kRed = QStringLiteral("#ffe53935");

// The states that replace the usage figures. describeStatus() relies on this set: a type added
// here without a case of its own there would be shown as a banned account.
bool blocking(SubscriptionStatusType type)
{
    return type == SubscriptionStatusType::expired || type == SubscriptionStatusType::exhausted
        || type == SubscriptionStatusType::noSubscription || type == SubscriptionStatusType::banned;
}

void describeStatus(QVariantMap& card, const subscription::SubscriptionStatusResult& status)
{
    const auto detail = status.getDetailMessage();
    QString icon, color, title, shown, button;
    switch (status.type()) {
    case SubscriptionStatusType::noSubscription:
        icon = QStringLiteral("card_giftcard");
        color = QStringLiteral("#ff1e88e5");
        title = text("xboardNoAvailableSubscription");
        shown = text("xboardPurchaseSubscriptionToUse");
        button = text("xboardPurchasePlan");
        break;
    case SubscriptionStatusType::expired:
        icon = QStringLiteral("schedule");
        color = kRed;
        title = text("xboardSubscriptionExpired");
        shown = detail.value_or(text("xboardRenewToContinue"));
        button = text("xboardRenewPlan");
        break;
    case SubscriptionStatusType::exhausted:
        icon = QStringLiteral("data_usage");
        color = QStringLiteral("#fffb8c00");
        title = text("xboardTrafficExhausted");
        shown = detail.value_or(text("xboardBuyMoreTrafficOrUpgrade"));
        button = text("xboardPurchaseTraffic");
        break;
    // Reached by banned alone, since the caller filters with blocking(). The button label stays
    // empty, so this face has no button.
    default:
        icon = QStringLiteral("block");
        color = QStringLiteral("#ffc62828");
        title = text("xboardAccountBanned");
        shown = text("xboardAccountBannedDetail");
        break;
    }
    card.insert(QStringLiteral("face"), QStringLiteral("status"));
    card.insert(QStringLiteral("statusType"), enumName(status.type()));
    card.insert(QStringLiteral("statusIcon"), icon);
    card.insert(QStringLiteral("statusColor"), color);
    card.insert(QStringLiteral("statusTitle"), title);
    card.insert(QStringLiteral("statusDetail"), shown);
    card.insert(QStringLiteral("statusExpiry"),
                status.expireTime()
                    ? text("xboardExpiryTime") + QStringLiteral(": ") + dateTimeText(*status.expireTime())
                    : QString());
    card.insert(QStringLiteral("buttonLabel"), button);
    card.insert(QStringLiteral("resetTraffic"), status.type() == SubscriptionStatusType::exhausted);
}

// At most one warning, by precedence: none once expired, then low traffic, then a near expiry.
QString warningText(const subscription::TrafficUsage& usage, const std::optional<QDateTime>& expiry, bool expired,
                    const QDateTime& localNow)
{
    if (expired)
        return {};
    const bool low = usage.low();
    // Whole days, cut toward zero: 3 days 23 hours count as 3, and an expiry
    // a few hours past by this device's clock (not yet by the panel's) as 0.
    std::optional<qint64> days;
    if (expiry)
        days = localNow.secsTo(*expiry) / 86400;
    // Exactly four days ahead gives 345600 / 86400 = 4 and no warning; one second less gives 3 and
    // the warning starts. An expiry a full day or more past gives a negative count and is left
    // out.
    const bool soon = days && *days >= 0 && *days <= 3;
    if (low)
        return text("subscriptionTrafficLow");
    if (!soon)
        return {};
    if (*days == 0)
        return text("subscriptionExpiresTodayDetail");
    return appLocalizations().text(QStringLiteral("subscriptionExpiringInDaysDetail"), { MessageArg(*days) });
}

// Shared by all models in the process. It is a plain bool without a lock, so the renew action has
// to stay on one thread.
bool g_renewRunning = false;

} // namespace

std::optional<SubscriptionInfo> usageProfileInfo(const std::optional<SubscriptionInfo>& header,
                                                 const std::optional<account::DomainSubscription>& plan)
{
    // A header with no total but with an expiry still counts and is returned as it is. Without a
    // usable plan the header also comes back unchanged, even when it is missing, so the result can
    // be empty.
    const bool saysNothing = !header || (header->total <= 0 && header->expire == 0);
    if (!saysNothing || !plan || plan->planId <= 0)
        return header;
    SubscriptionInfo made;
    made.upload = plan->uploadedBytes;
    made.download = plan->downloadedBytes;
    made.total = plan->transferLimit;
    if (plan->expiredAt) {
        // For example, -1500 ms gives -((1500 + 999) / 1000) = -2, where a plain division would
        // cut to -1.
        const qint64 ms = plan->expiredAt->toQDateTime().toMSecsSinceEpoch();
        // Whole seconds, rounded down also before 1970.
        made.expire = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    }
    return made;
}

// Decides in a fixed order: nothing known, then a blocking state, then the usage. The loading flag
// goes in first, so every face carries it.
QVariantMap describeUsageCard(const UsageCardInputs& in, const QDateTime& localNow)
{
    QVariantMap card;
    card.insert(QStringLiteral("loading"), in.session.isLoading);
    if (!in.profileInfo && !in.user && !in.subscription) {
        card.insert(QStringLiteral("face"),
                    account::isAccountDataLoadFailed(in.session) ? QStringLiteral("loadFailed")
                                                                 : QStringLiteral("empty"));
        return card;
    }
    // A blocking state needs a signed-in session and a plan record. With the profile's traffic
    // record alone the usage face is drawn, even past its expiry.
    if (in.session.isAuthenticated && in.subscription) {
        const auto status = subscription::subscriptionStatusService.checkSubscriptionStatus(in.subscription,
                                                                                            in.profileInfo, in.session);
        if (blocking(status.type())) {
            describeStatus(card, status);
            return card;
        }
    }

    const auto usage = subscription::TrafficUsage::resolve(in.subscription, in.profileInfo, in.user);
    const double used = static_cast<double>(usage.used());
    const double total = static_cast<double>(usage.total());
    // Use beyond the total leaves 0 and not a negative rest: 120 used of 100 gives clamp(-20, 0,
    // 100) = 0.
    const double remaining = total > 0 ? std::clamp(total - used, 0.0, total) : 0.0;
    const double progress = usage.progress();
    const auto expiry = subscription::effectiveExpiry(in.subscription, in.profileInfo);
    const bool expired = subscription::isSubscriptionExpired(expiry);
    // A zero total means unlimited only when a plan record backs it; without one it says nothing
    // about a limit.
    const bool unlimited = !(total > 0) && in.subscription.has_value();

    QString planName = in.subscription && in.subscription->planName ? *in.subscription->planName : QString();
    // A missing name and an empty one both fall back to the general label.
    if (planName.isEmpty())
        planName = text("myPlan");
    QString expiryText;
    if (expiry)
        expiryText = expired ? text("mineExpired") + QStringLiteral(" · ") + dateText(*expiry) : dateText(*expiry);

    card.insert(QStringLiteral("face"), QStringLiteral("usage"));
    card.insert(QStringLiteral("planName"), planName);
    card.insert(QStringLiteral("expiryText"), expiryText);
    card.insert(QStringLiteral("expiryDate"), expiry ? dateText(*expiry) : QString());
    card.insert(QStringLiteral("expired"), expired);
    card.insert(QStringLiteral("unlimited"), unlimited);
    // At a progress of 0.95 the card is critical and the remaining share is 0.05.
    card.insert(QStringLiteral("critical"), progress >= 0.9);
    card.insert(QStringLiteral("remainingShare"), std::clamp(1.0 - progress, 0.0, 1.0));
    card.insert(QStringLiteral("remainingText"), subscription::TrafficUsage::format(remaining));
    card.insert(QStringLiteral("totalText"), subscription::TrafficUsage::format(total));
    card.insert(QStringLiteral("warning"), warningText(usage, expiry, expired, localNow));
    return card;
}

SubscriptionUsageModel::SubscriptionUsageModel(HolderContainer& holders, UsageCardServices services, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_services(std::move(services))
{
    // The session is the one service without a Required wrapper that the model cannot do without:
    // the watch below and inputs() both dereference it.
    Q_ASSERT(m_services.session);
    m_summary = new UsageSummary(this);
    // A renewal from the skin's card never asks for the traffic reset period.
    connect(m_summary, &UsageSummary::renew, this, [this] { renew(false); });
    // The summary is refreshed before the signal goes out, so whoever reacts to changed() finds
    // the serial, the card and the summary in step.
    const auto bump = [this] {
        ++m_serial;
        updateSummary();
        Q_EMIT changed();
    };
    // These four watches match the four sources inputs() reads. A source added there needs a watch
    // here too, or the card would not follow its changes.
    m_watches.push_back(reactive::watch(m_services.session, [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(
        reactive::watch(holders.get(account::userInfoProvider).node(), [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(reactive::watch(holders.get(account::subscriptionInfoProvider).node(),
                                        [bump](const auto&, const auto&) { bump(); }));
    m_watches.push_back(
        reactive::watch(holders.use(currentProfileProvider), [bump](const auto&, const auto&) { bump(); }));
    // The first fill needs no signal, as nothing can be connected to a model still under
    // construction.
    updateSummary();
}

void SubscriptionUsageModel::updateSummary()
{
    if (m_services.summaryView.isEmpty())
        return;
    const QVariantMap face = card();
    // On the other faces the summary keeps the values of the last usage face.
    if (face.value(QStringLiteral("face")).toString() != QLatin1String("usage"))
        return;
    const bool unlimited = face.value(QStringLiteral("unlimited")).toBool();
    // Taken from the finished card, so both cards show the same figures. Progress is worked back
    // from the remaining share: 0.25 left gives 0.75. The expiry is the bare date, without the
    // expired label that expiryText carries.
    const QVariantMap values {
        { QStringLiteral("unlimited"), unlimited },
        { QStringLiteral("expired"), face.value(QStringLiteral("expired")) },
        { QStringLiteral("nearLimit"), face.value(QStringLiteral("critical")) },
        { QStringLiteral("planName"), face.value(QStringLiteral("planName")) },
        { QStringLiteral("remaining"), face.value(QStringLiteral("remainingText")) },
        { QStringLiteral("total"), face.value(QStringLiteral("totalText")) },
        { QStringLiteral("progress"), 1.0 - face.value(QStringLiteral("remainingShare")).toDouble() },
        { QStringLiteral("expiry"), face.value(QStringLiteral("expiryDate")) },
    };
    // The keys must match the summary's property names exactly. For an unknown name setProperty()
    // adds a dynamic property and the declared one stays as it was.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_summary->setProperty(it.key().toLatin1().constData(), it.value());
}

UsageCardInputs SubscriptionUsageModel::inputs() const
{
    UsageCardInputs in;
    in.session = m_services.session->get();
    in.subscription = m_holders.get(account::subscriptionInfoProvider).state();
    in.user = m_holders.get(account::userInfoProvider).state();
    const auto profile = m_holders.use(currentProfileProvider)->get();
    // Without a current profile the header is empty, and the record is then made from the plan if
    // there is one.
    in.profileInfo = usageProfileInfo(profile ? profile->subscriptionInfo : std::nullopt, in.subscription);
    return in;
}

QVariantMap SubscriptionUsageModel::card(int, int) const
{
    const QDateTime now = m_services.localNow ? m_services.localNow() : QDateTime::currentDateTime();
    return describeUsageCard(inputs(), now);
}

void SubscriptionUsageModel::retryLoad()
{
    // A retry during a running load is dropped, so that loads do not pile up.
    if (m_services.session->get().isLoading)
        return;
    detachTask(m_services.refreshSubscriptionInfo());
}

bool SubscriptionUsageModel::renewRunning()
{
    return g_renewRunning;
}

void SubscriptionUsageModel::renew(bool isResetTraffic)
{
    detachTask(handleRenewAction(isResetTraffic));
}

QCoro::Task<> SubscriptionUsageModel::handleRenewAction(bool isResetTraffic)
{
    if (g_renewRunning)
        co_return;
    // Nothing suspends between the test and this line, so a second call on the same thread cannot
    // slip in.
    g_renewRunning = true;
    try {
        // Nothing after this wait touches a member, so the model may be destroyed while the steps
        // run and the flag is still cleared.
        co_await renewSteps(this, isResetTraffic);
    } catch (...) {
        // Without this a single failure would block renewing until the process ends.
        g_renewRunning = false;
        throw;
    }
    g_renewRunning = false;
}

// Static, with the model as a QPointer held in the coroutine's frame, so that each step after a
// wait can tell whether the model is still there.
QCoro::Task<> SubscriptionUsageModel::renewSteps(QPointer<SubscriptionUsageModel> self, bool isResetTraffic)
{
    std::optional<qint64> planId;
    // The plan record wins whenever it exists, even with id 0; the session's copy is asked only
    // when there is no record.
    if (const auto plan = self->m_holders.get(account::subscriptionInfoProvider).state())
        planId = plan->planId;
    else if (const auto& fromSession = self->m_services.session->get().subscriptionInfo)
        planId = fromSession->planId;
    const auto push = self->m_services.push;
    if (!planId) {
        push(QStringLiteral("/plans"), {});
        co_return;
    }

    auto plans = self->m_services.plans();
    if (plans.isEmpty()) {
        // The callable is copied into the frame before the wait, since the member it comes from
        // goes with the model. fetchPlan below is handled the same way.
        auto load = self->m_services.loadPlans;
        co_await load();
        if (!self)
            co_return;
        plans = self->m_services.plans();
    }
    std::optional<account::DomainPlan> plan;
    for (const auto& candidate : plans) {
        if (candidate.id == *planId) {
            plan = candidate;
            break;
        }
    }
    // A plan no longer for sale is missing from the list but may still be known to the panel: id 7
    // is fetched, while id 0 goes straight on to the plans page.
    if (!plan && *planId != 0) {
        auto fetch = self->m_services.fetchPlan;
        auto fetched = co_await fetch(*planId);
        if (!self)
            co_return;
        plan = std::move(fetched);
    }
    // A plan that is unknown and one whose fetch brought nothing both end here.
    if (!plan) {
        logger().info(QStringLiteral("续费: 找不到套餐 %1, 打开套餐页").arg(*planId));
        push(QStringLiteral("/plans"), {});
        co_return;
    }
    QVariantMap extra { { QStringLiteral("planId"), plan->id } };
    // The period is preset only when the plan has a reset price. Otherwise the purchase page gets
    // the plan id alone.
    if (isResetTraffic && plan->resetPrice)
        extra.insert(QStringLiteral("period"), QStringLiteral("reset_price"));
    push(QStringLiteral("/plans/purchase"), extra);
}

} // namespace kestivo
