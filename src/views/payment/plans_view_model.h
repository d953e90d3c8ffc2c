#pragma once

// The Plans tab: the plans on sale as cards (badge, lowest price, limits,
// description) under All, Recurring and One-time; Buy Now opens the
// purchase page. While a refresh fails over listed plans they stay under a
// stale strip; with none listed the load-failure panel takes their place.
// A plan asked for (the "planId" query or a PlansIntent request) is marked
// and scrolled to.

#include "account/models/domain_plan.h"
#include "account/providers/session_holders.h"
#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "common/required.h"
#include "payment/plan_listing.h"
#include "views/signin/load_failed_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct PlansViewServices {
    std::shared_ptr<reactive::Value<QList<account::DomainPlan>>> plans;
    std::shared_ptr<reactive::Value<account::UIState>> ui;
    Required<QCoro::Task<>()> refreshPlans;
    Required<QCoro::Task<>()> autoRefreshIfNeeded;
    /// Opens the purchase page of a plan.
    Required<void(const account::DomainPlan&)> buy;
    /// A link tapped in a description; opened outside when safe.
    Required<void(const QString&)> openLink;
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
    Required<bool()> hasCustomerService;
    Required<void()> openSupport;
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
};

class PlansViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the plans route")
    /// 0 all, 1 recurring, 2 one-time.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList filters READ filters NOTIFY changed FINAL)
    /// One of "loading", "failed", "empty", "filteredEmpty", "plans".
    Q_PROPERTY(QString content READ content NOTIFY changed FINAL)
    Q_PROPERTY(bool stale READ stale NOTIFY changed FINAL)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed FINAL)
    /// Per plan: id, name, badge ({text, background, textColor} or null),
    /// hasPrice, price, period, traffic, speed, devices, description (rich
    /// text), images (http(s) addresses), requested.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed FINAL)
    Q_PROPERTY(bool imagesShown READ imagesShown NOTIFY changed FINAL)
    /// The card index to scroll to, -1 for none.
    Q_PROPERTY(int requestedIndex READ requestedIndex NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    /// location: the route's location, whose "planId" query is read once.
    PlansViewModel(PlansViewServices services, QString location, QObject* parent = nullptr);
    ~PlansViewModel() override;

    int filter() const { return int(m_filter); }
    void setFilter(int filter);
    QVariantList filters() const;
    QString content() const;
    bool stale() const;
    QString emptyText() const;
    QVariantList cards() const { return m_cards; }
    bool imagesShown() const { return m_imagesShown; }
    int requestedIndex() const;
    LoadFailedModel* loadFailed() const { return m_loadFailed; }
    std::optional<qint64> requestedPlanId() const { return m_requestedPlanId; }

    Q_INVOKABLE void buy(qint64 planId);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void showImages();
    Q_INVOKABLE void openLink(const QString& link);

    /// After the first frame: a refresh when stale, then the query.
    void start();

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    void receivePlanId(qint64 planId);
    void onIntent();
    const QList<account::DomainPlan>& plans() const { return m_services.plans->get(); }

    PlansViewServices m_services;
    QString m_location;
    payment::PlanFilter m_filter = payment::PlanFilter::all;
    bool m_queryRead = false;
    bool m_imagesShown = false;
    std::optional<qint64> m_requestedPlanId;
    QVariantList m_cards;
    QPointer<LoadFailedModel> m_loadFailed;
    QString m_loadFailedError;
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
