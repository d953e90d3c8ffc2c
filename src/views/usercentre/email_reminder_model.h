#pragma once

// The two e-mail reminder switches (plan expiry, traffic almost used up). A
// flip shows at once and goes to the panel; the user record takes it when
// the panel accepts it, and the switch goes back with a toast when it does
// not. Each switch has its own pending position and busy flag.

#include "account/models/domain_user.h"
#include "common/json.h"
#include "common/reactive.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct EmailReminderDeps {
    std::shared_ptr<reactive::Value<std::optional<account::DomainUser>>> user;
    /// Replaces the published user record.
    Required<void(account::DomainUser)> publishUser;
    /// The panel's user update; true when it took the fields. Fails when the
    /// panel client is not there.
    Required<QCoro::Task<bool>(Json fields)> update;
    Required<void(QString text, ToastKind kind)> toast;
};

class EmailReminderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(bool expiryOn READ expiryOn NOTIFY changed FINAL)
    Q_PROPERTY(bool trafficOn READ trafficOn NOTIFY changed FINAL)
    Q_PROPERTY(bool expiryBusy READ expiryBusy NOTIFY changed FINAL)
    Q_PROPERTY(bool trafficBusy READ trafficBusy NOTIFY changed FINAL)

public:
    enum Switch { Expiry = 0, Traffic = 1 };
    Q_ENUM(Switch)

    explicit EmailReminderModel(EmailReminderDeps deps, QObject* parent = nullptr);

    bool expiryOn() const { return shownOf(Expiry); }
    bool trafficOn() const { return shownOf(Traffic); }
    bool expiryBusy() const { return m_state[Expiry].busy; }
    bool trafficBusy() const { return m_state[Traffic].busy; }

    Q_INVOKABLE void flip(int which, bool value);
    QCoro::Task<> toggle(Switch which, bool value);

Q_SIGNALS:
    void changed();

private:
    struct SwitchState {
        std::optional<bool> pending;
        bool busy = false;
    };
    bool shownOf(Switch which) const;
    static QCoro::Task<> toggleSteps(QPointer<EmailReminderModel> self, Switch which, bool value);

    EmailReminderDeps m_deps;
    SwitchState m_state[2];
    reactive::Subscription m_watch;
};

} // namespace kestivo
