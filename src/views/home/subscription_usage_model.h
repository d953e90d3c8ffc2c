#pragma once

// The home's usage card: how much of the plan is left and until when, a
// warning before it runs out, and the way to renew. One of four faces:
// load-failed or empty when nothing is known, the plan's blocking state
// (expired, used up, no plan, suspended), or the usage with its warning.
// Every purchase goes through one renew action, one at a time in the whole
// process: the purchase page of the user's own plan when it can be found,
// else the plans page.

#include "account/models/domain_plan.h"
#include "account/models/domain_subscription.h"
#include "account/models/domain_user.h"
#include "account/session/user_auth_state.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/profile.h"
#include "ui/skins/aurora/usage_summary.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo {

class HolderContainer;

struct UsageCardInputs {
    account::UserAuthState session;
    std::optional<account::DomainSubscription> subscription;
    std::optional<account::DomainUser> user;
    std::optional<SubscriptionInfo> profileInfo;
};

/// The card's face and everything it draws, texts in the current language:
/// face ("loadFailed", "empty", "status", "usage"), loading; for the usage
/// face planName, expiryText, expiryDate ("yyyy-MM-dd", empty: none),
/// expired, unlimited, critical, remainingShare, remainingText, totalText,
/// warning (empty: no strip); for the status face
/// statusType, statusTitle, statusDetail, statusExpiry, statusColor,
/// statusIcon, buttonLabel (empty: no button), resetTraffic.
/// localNow: the device's clock, for the days left.
QVariantMap describeUsageCard(const UsageCardInputs& inputs, const QDateTime& localNow);

/// The traffic record the home hands the card: the profile's own, unless it
/// is missing or says nothing (no total and no expiry) while the panel's
/// plan record holds a plan; then one made from the plan record.
std::optional<SubscriptionInfo> usageProfileInfo(const std::optional<SubscriptionInfo>& header,
                                                 const std::optional<account::DomainSubscription>& plan);

struct UsageCardServices {
    /// The session as published; the home hands in its own.
    std::shared_ptr<reactive::Value<account::UserAuthState>> session = {};
    /// The session's full account refresh (the load-failed face's retry).
    Required<QCoro::Task<>()> refreshSubscriptionInfo;
    /// The plans for sale as loaded, their load, and one plan from the panel
    /// (none when unknown or on failure).
    Required<QList<account::DomainPlan>()> plans;
    Required<QCoro::Task<>()> loadPlans;
    Required<QCoro::Task<std::optional<account::DomainPlan>>(qint64 planId)> fetchPlan;
    /// Pushes the plans or the purchase page above the home.
    Required<void(QString location, QVariant extra)> push;
    /// A skin's own plan card for the usage face, fed the summary; empty:
    /// the card draws its own figures.
    QUrl summaryView = {};
    // optional: the system clock when empty (tests fix the hour)
    std::function<QDateTime()> localNow = {};
};

class SubscriptionUsageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home")
    /// Moves on every change of what the card shows.
    Q_PROPERTY(int serial READ serial NOTIFY changed FINAL)
    Q_PROPERTY(QUrl summaryView READ summaryView CONSTANT FINAL)
    /// The usage face as the skin's plan card reads it.
    Q_PROPERTY(kestivo::UsageSummary* summary READ summary CONSTANT FINAL)

public:
    SubscriptionUsageModel(HolderContainer& holders, UsageCardServices services, QObject* parent = nullptr);

    int serial() const { return m_serial; }
    QUrl summaryView() const { return m_services.summaryView; }
    UsageSummary* summary() const { return m_summary; }
    /// describeUsageCard of the current inputs; QML passes the language
    /// revision and the serial so that the binding re-reads.
    Q_INVOKABLE QVariantMap card(int revision = 0, int serial = 0) const;
    UsageCardInputs inputs() const;

    Q_INVOKABLE void renew(bool isResetTraffic = false);
    Q_INVOKABLE void retryLoad();
    /// The renew action; a second one while any runs returns at once.
    QCoro::Task<> handleRenewAction(bool isResetTraffic);
    static bool renewRunning();

Q_SIGNALS:
    void changed();

private:
    void updateSummary();
    static QCoro::Task<> renewSteps(QPointer<SubscriptionUsageModel> self, bool isResetTraffic);

    HolderContainer& m_holders;
    UsageCardServices m_services;
    std::vector<reactive::Subscription> m_watches;
    int m_serial = 0;
    UsageSummary* m_summary = nullptr;
};

} // namespace kestivo
