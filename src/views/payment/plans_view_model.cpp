/*
 * Turns the plans and their load state into card maps for the view to bind to. A change of plans,
 * load state, language or filter goes through rebuild(), which replaces m_cards and then emits
 * changed(). The getters work out the page's state from the same sources when asked. A request for
 * one plan comes once from the location's query or later through PlansIntent, and both paths end
 * in receivePlanId(), which marks that plan's card. Buying, refreshing and opening links are
 * handed to the services.
 */
#include "views/payment/plans_view_model.h"

#include "common/async/detached_task.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "l10n/localization.h"
#include "payment/plans_intent.h"
#include "payment/price_calculator.h"
#include "views/payment/plan_description.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace kestivo {

using account::DomainPlan;
using payment::PlanFilter;

namespace {

// A limit of 0 reads as unlimited, just like a missing one; 3 gives "3", a space and the localized
// unit.
QString deviceLimitText(const DomainPlan& plan)
{
    if (plan.deviceLimit && *plan.deviceLimit != 0)
        return QString::number(*plan.deviceLimit) + u' ' + localizedText(msg::deviceUnit);
    return localizedText(msg::xboardUnlimited);
}

QString speedLimitText(const DomainPlan& plan)
{
    if (plan.speedLimit)
        return QString::number(*plan.speedLimit) + QStringLiteral(" Mbps");
    return localizedText(msg::xboardUnlimited);
}

} // namespace

PlansViewModel::PlansViewModel(PlansViewServices services, QString location, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_location(std::move(location))
{
    // The callbacks ignore the values they are given, because rebuild() reads the current state
    // itself.
    m_watches.push_back(reactive::watch(m_services.plans, [this](const auto&, const auto&) { rebuild(); }));
    m_watches.push_back(reactive::watch(m_services.ui, [this](const auto&, const auto&) { rebuild(); }));
    connect(&Localization::instance(), &Localization::languageChanged, this, &PlansViewModel::rebuild);
    connect(&payment::PlansIntent::instance(), &payment::PlansIntent::ticked, this, &PlansViewModel::onIntent);
    rebuild();
    // Runs from the event loop, after the constructor has returned; with this as context the call
    // is dropped if the model is destroyed first.
    QTimer::singleShot(0, this, &PlansViewModel::start);
}

PlansViewModel::~PlansViewModel() = default;

void PlansViewModel::start()
{
    // The query counts once: a second call must not mark its plan again over a later request.
    if (m_queryRead)
        return;
    // Detached, so the query below is matched against the plans held now, without waiting for the
    // refresh.
    detachTask(m_services.autoRefreshIfNeeded());
    m_queryRead = true;
    // The request that led here travels in the query as well.
    payment::PlansIntent::instance().discard();
    const QUrlQuery query(QUrl(m_location).query());
    bool ok = false;
    // A missing or non-numeric planId leaves ok false and marks nothing; "?planId=42" gives 42.
    const qint64 planId = query.queryItemValue(QStringLiteral("planId")).toLongLong(&ok);
    if (ok)
        receivePlanId(planId);
}

void PlansViewModel::onIntent()
{
    const std::optional<qint64> planId = payment::PlansIntent::instance().take();
    if (planId)
        receivePlanId(*planId);
}

// Matches against the full list, not the filtered cards. An id not found there leaves the earlier
// mark as it was.
void PlansViewModel::receivePlanId(qint64 planId)
{
    for (const auto& plan : plans()) {
        if (plan.id == planId) {
            m_requestedPlanId = planId;
            rebuild();
            return;
        }
    }
}

void PlansViewModel::setFilter(int filter)
{
    // The range check comes before the cast, and choosing the current filter again costs no
    // rebuild.
    if (filter < 0 || filter > 2 || filter == int(m_filter))
        return;
    m_filter = PlanFilter(filter);
    rebuild();
}

QVariantList PlansViewModel::filters() const
{
    const auto entry = [&](TextKey key, const char* icon, PlanFilter filter) {
        return QVariantMap { { QStringLiteral("label"), localizedText(key) },
                             { QStringLiteral("icon"), QString::fromLatin1(icon) },
                             { QStringLiteral("selected"), m_filter == filter } };
    };
    return { entry(msg::planFilterAll, "apps", PlanFilter::all),
             entry(msg::planFilterPeriodic, "autorenew", PlanFilter::periodic),
             entry(msg::xboardOneTimePayment, "bolt", PlanFilter::onetime) };
}

// The order decides: loading wins even over plans already held, and an error fills the page just
// when there are no plans. With plans held, stale() reports the error instead. Plans without cards
// mean that the filter matched none.
QString PlansViewModel::content() const
{
    const account::UIState& ui = m_services.ui->get();
    if (ui.isLoading)
        return QStringLiteral("loading");
    if (ui.errorText && plans().isEmpty())
        return QStringLiteral("failed");
    if (plans().isEmpty())
        return QStringLiteral("empty");
    if (m_cards.isEmpty())
        return QStringLiteral("filteredEmpty");
    return QStringLiteral("plans");
}

bool PlansViewModel::stale() const
{
    return m_services.ui->get().errorText.has_value() && !plans().isEmpty();
}

QString PlansViewModel::emptyText() const
{
    if (plans().isEmpty())
        return localizedText(msg::noPlans);
    return localizedText(m_filter == PlanFilter::periodic ? msg::noPeriodicPlans : msg::noOneTimePlans);
}

// The index counts filtered cards, so it moves with the filter; -1 also covers a requested plan
// that the filter hides.
int PlansViewModel::requestedIndex() const
{
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i).toMap().value(QStringLiteral("requested")).toBool())
            return i;
    }
    return -1;
}

void PlansViewModel::rebuild()
{
    QVariantList cards;
    for (const auto& plan : payment::filterPlans(plans(), m_filter)) {
        // Stays invalid for a plan without a badge, which QML sees as undefined.
        QVariant badge;
        if (const auto b = payment::planBadge(plan))
            badge = QVariantMap { { QStringLiteral("text"), b->text },
                                  { QStringLiteral("background"), b->background },
                                  { QStringLiteral("textColor"), b->textColor } };
        const auto periodKey = payment::lowestPricePeriodKey(plan);
        PlanDescription description;
        // Blank text skips the renderer and leaves the default description.
        if (plan.description && !plan.description->trimmed().isEmpty())
            description = renderPlanDescription(*plan.description);
        cards.append(QVariantMap {
            { QStringLiteral("id"), plan.id },
            { QStringLiteral("name"), plan.name },
            { QStringLiteral("badge"), badge },
            { QStringLiteral("hasPrice"), plan.hasPrice() },
            { QStringLiteral("price"), payment::lowestPriceText(plan) },
            { QStringLiteral("period"), periodKey ? localizedText(*periodKey) : QString() },
            { QStringLiteral("traffic"), payment::PriceCalculator::formatTraffic(plan.transferQuota) },
            { QStringLiteral("speed"), speedLimitText(plan) },
            { QStringLiteral("devices"), deviceLimitText(plan) },
            { QStringLiteral("description"), description.html },
            { QStringLiteral("images"), description.images },
            { QStringLiteral("requested"), m_requestedPlanId == plan.id },
        });
    }
    m_cards = std::move(cards);

    const account::UIState& ui = m_services.ui->get();
    // Always one, so that the view never binds to nothing; a new reason makes a new one.
    const QString reason = ui.errorText.value_or(QString());
    // Rebuilds with an unchanged reason, such as a filter change, keep the same object, so the
    // view's binding to it holds.
    if (!m_loadFailed || m_loadFailedError != reason) {
        // Deferred, because the view may still be bound to the old object until changed() is
        // emitted below.
        if (m_loadFailed)
            m_loadFailed->deleteLater();
        LoadFailedSettings settings {
            .title = localizedText(msg::plansLoadFailed),
            .error = reason,
            .onRetry = m_services.refreshPlans,
            .diagnose = m_services.diagnose,
            .hasCustomerService = m_services.hasCustomerService.function(),
            .openSupport = m_services.openSupport.function(),
            .scheduler = m_services.scheduler,
        };
        m_loadFailed = new LoadFailedModel(std::move(settings), this);
        m_loadFailedError = reason;
    }
    // Emitted last, so that bindings read the new cards and the new failure model together.
    Q_EMIT changed();
}

// Looks the plan up afresh by id, so a card whose plan has gone or has no price does nothing.
void PlansViewModel::buy(qint64 planId)
{
    for (const auto& plan : plans()) {
        if (plan.id == planId && plan.hasPrice()) {
            m_services.buy(plan);
            return;
        }
    }
}

void PlansViewModel::refresh()
{
    detachTask(m_services.refreshPlans());
}

// No rebuild is needed, as the cards already carry their images whether shown or not.
void PlansViewModel::showImages()
{
    m_imagesShown = true;
    Q_EMIT changed();
}

void PlansViewModel::openLink(const QString& link)
{
    m_services.openLink(link);
}

} // namespace kestivo
