#pragma once

// The account page ("User Center"): the account card, "My Services", the
// e-mail reminders, "Tool Settings" and the account block. It owns no account
// data: it shows what the session publishes and asks the session to refresh.
// A row shows when its switch or panel kind allows it and, for a row that
// opens a page, when that page exists: a page that has not landed leaves no
// dead row behind.

#include "account/models/domain_plan.h"
#include "account/session/user_auth_state.h"
#include "common/json.h"
#include "common/reactive.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo {

class HolderContainer;
namespace usercentre {
class InviteNotifier;
}

/// The remote configuration's switches as the page reads them; all on
/// without a configuration.
struct MineFeatures {
    bool trafficDetails = true;
    bool invite = true;
    bool knowledgeBase = true;
    bool giftCard = true;
    bool joinGroup = true;
    bool customerService = false;
};

struct MineServices {
    std::shared_ptr<reactive::Value<account::UserAuthState>> session;
    /// The session's silent refresh of user and subscription (with the
    /// profile's re-import); never fails.
    Required<QCoro::Task<>()> refreshSilently;
    /// A page is registered for the location.
    Required<bool(const QString& location)> hasPage;
    Required<void(QString location, QVariant extra)> push;
    Required<QList<account::DomainPlan>()> plans;
    Required<QCoro::Task<>()> loadPlans;
    /// None while the configuration is not loaded or names no panel kind.
    Required<std::optional<QString>()> panelType;
    Required<MineFeatures()> features;
    Required<QString()> websiteUrl;
    Required<QString()> telegramGroupUrl;
    /// A panel route's decoded reply, once the panel client is ready.
    Required<QCoro::Task<Json>(QString path)> panelGet;
    /// Opens an http, https, mailto or tg address outside; false otherwise.
    Required<QCoro::Task<bool>(QString address)> launch;
    Required<void()> openSupport;
    /// The one-minute sign-in link of the web dashboard, once the panel
    /// client is ready.
    Required<QCoro::Task<QString>()> quickLoginUrl;
    /// True when the panel issued a new subscription link.
    Required<QCoro::Task<bool>()> resetSecurity;
    /// The reset and logout questions: true confirmed.
    Required<QCoro::Task<std::optional<bool>>()> confirmReset;
    Required<QCoro::Task<std::optional<bool>>()> confirmLogout;
    /// The full sign-out; fails when it could not be completed.
    Required<QCoro::Task<>()> logout;
    Required<void(QString text, ToastKind kind)> toast;
    /// The invitation state behind the invitations row's commission; null:
    /// the user's commission balance.
    std::shared_ptr<usercentre::InviteNotifier> invite = {};
    Required<void()> openGiftCard;
    Required<void()> openChangePassword;
    /// The check-in tile and the reminder switches, made once per page.
    Required<QObject*(QObject* parent)> makeCheckinTile;
    Required<QObject*(QObject* parent)> makeReminders;
    // optional: the system clock when empty (tests set the hour by hand)
    std::function<QDateTime()> localNow = {};
};

class MinePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(int serial READ serial NOTIFY changed FINAL)
    Q_PROPERTY(bool emailMasked READ emailMasked NOTIFY changed FINAL)
    /// A refresh or a reset runs: the refresh icon turns.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed FINAL)
    Q_PROPERTY(QObject* checkin READ checkin CONSTANT FINAL)
    Q_PROPERTY(QObject* reminders READ reminders CONSTANT FINAL)

public:
    MinePageModel(HolderContainer& holders, MineServices services, QObject* parent = nullptr);
    ~MinePageModel() override;

    int serial() const { return m_serial; }
    bool emailMasked() const { return m_emailMasked; }
    bool refreshing() const { return m_refreshes > 0 || m_resetting; }
    QObject* checkin() const { return m_checkin; }
    QObject* reminders() const { return m_reminders; }

    /// The account card in the current language: email (as shown), hasExpiry,
    /// expiryDate, expired, planName (empty: no plan line), usedText,
    /// progress, statusLine (empty: none), statusRed, renewVisible.
    Q_INVOKABLE QVariantMap card(int revision = 0, int serial = 0) const;
    /// The shown rows of "My Services", in order: id, title, icon, info.
    Q_INVOKABLE QVariantList serviceRows(int revision = 0, int serial = 0) const;
    /// The shown rows of the account block: id, title, icon.
    Q_INVOKABLE QVariantList accountRows(int revision = 0, int serial = 0) const;
    Q_INVOKABLE bool showsReminders(int serial = 0) const;

    Q_INVOKABLE void toggleEmailMask();
    Q_INVOKABLE void refresh();
    /// A tap on the row `id` of any card.
    Q_INVOKABLE void activate(const QString& id);
    Q_INVOKABLE void renew();
    Q_INVOKABLE void logout();

    QCoro::Task<> doRefresh();
    QCoro::Task<> handleRenew();
    QCoro::Task<> openWebsite();
    QCoro::Task<> openGroup();
    QCoro::Task<> openWebQuickLogin();
    QCoro::Task<> confirmResetSubscription();
    QCoro::Task<> confirmLogout();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> refreshSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> renewSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> websiteSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> groupSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> quickLoginSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> resetSteps(QPointer<MinePageModel> self);
    static QCoro::Task<> logoutSteps(MineServices services);
    bool pageExists(const QString& location) const;
    std::optional<QString> panelType() const;
    MineFeatures features() const;
    /// The invitations row's commission; asks for the invite data once
    /// the row is built without it.
    QString inviteCommission() const;
    void bump();

    HolderContainer& m_holders;
    MineServices m_services;
    std::vector<reactive::Subscription> m_watches;
    QObject* m_checkin = nullptr;
    QObject* m_reminders = nullptr;
    int m_serial = 0;
    int m_refreshes = 0;
    bool m_emailMasked = true;
    bool m_resetting = false;
    bool m_openingWebLogin = false;
};

} // namespace kestivo
