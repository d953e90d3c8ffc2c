#pragma once

// The daily check-in tile of the account card. It asks the panel once for the
// status (and again on every return of the application to the foreground),
// takes no room while the configuration's switch is off or the panel does not
// offer check-in, and checks in with one tap. A status request that fails is
// silent: the tile hides.

#include "boardsdk/user_api.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

struct CheckinTileDeps {
    /// The configuration's check-in switch, read at each look.
    Required<bool()> enabled;
    /// Waits until the panel client is ready; fails when it is not.
    Required<QCoro::Task<>()> ensureReady;
    Required<QCoro::Task<boardsdk::CheckinStatus>()> status;
    Required<QCoro::Task<boardsdk::CheckinResult>()> checkin;
    Required<void(QString text, ToastKind kind)> toast;
    /// The user record read again in the background after a check-in.
    Required<QCoro::Task<>()> refreshUserInfo;
};

class CheckinTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    /// The switch is on and the panel offers check-in.
    Q_PROPERTY(bool shown READ shown NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool checkedToday READ checkedToday NOTIFY changed FINAL)
    /// A tap checks in.
    Q_PROPERTY(bool active READ active NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)

public:
    /// Probes at once when the switch is on; follows the application's
    /// return to the foreground while it lives.
    explicit CheckinTileModel(CheckinTileDeps deps, QObject* parent = nullptr);

    bool shown() const;
    bool busy() const { return m_busy; }
    bool checkedToday() const { return m_status.checkedToday; }
    bool active() const;
    QString tooltip() const;
    const boardsdk::CheckinStatus& status() const { return m_status; }
    bool started() const { return m_started; }

    Q_INVOKABLE void tap();
    /// Probes once the switch is on (a configuration loaded later turns it
    /// on); nothing after the first.
    Q_INVOKABLE void maybeProbe();
    /// The application came back to the foreground.
    void resumed();

    QCoro::Task<> probe();
    QCoro::Task<> checkIn();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> probeSteps(QPointer<CheckinTileModel> self);
    static QCoro::Task<> checkInSteps(QPointer<CheckinTileModel> self);

    CheckinTileDeps m_deps;
    boardsdk::CheckinStatus m_status;
    bool m_busy = false;
    bool m_started = false;
};

} // namespace kestivo
