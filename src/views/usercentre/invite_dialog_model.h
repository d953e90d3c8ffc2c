#pragma once

// What the transfer and withdrawal dialogs share: their dependencies, the
// phase ("input", "submitting", "succeeded"), Cancel, and the road of their
// one request: submitting; back to input with the reason when it fails or
// the panel refuses; or succeeded, and 1.5 s later the dialog closes itself
// and tells the user.

#include "common/async/scheduler.h"
#include "common/json.h"
#include "common/required.h"
#include "state/app_controller_port.h"
#include "usercentre/invite_notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

/// What the transfer and withdrawal dialogs need.
struct InviteDialogDeps {
    std::shared_ptr<usercentre::InviteNotifier> invite;
    Required<void(QString text, ToastKind kind)> toast;
    /// Closes the dialog showing `model`; false when it is not on top.
    Required<bool(QObject* model)> close;
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
    /// The panel's user configuration (the withdrawal methods), decoded.
    Required<QCoro::Task<Json>()> userConfig;
};

class InviteDialogModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    /// "input", "submitting" or "succeeded".
    Q_PROPERTY(QString phase READ phase NOTIFY changed FINAL)
    /// The available amount with two decimals.
    Q_PROPERTY(QString available READ available CONSTANT FINAL)

public:
    QString phase() const { return m_phase; }
    QString available() const;
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

protected:
    InviteDialogModel(InviteDialogDeps deps, QObject* parent);

    struct RequestTexts {
        /// From the humanized error.
        std::function<QString(const QString&)> failed;
        /// From the notifier's reason, if it gave one.
        std::function<QString(const std::optional<QString>&)> refused;
        QString succeeded;
    };
    /// send: true when the panel took the request. Runs only in the input phase.
    static QCoro::Task<> sendRequest(QPointer<InviteDialogModel> self, std::function<QCoro::Task<bool>()> send,
                                     RequestTexts texts);
    void toast(const QString& text, ToastKind kind) const;
    bool takesInput() const { return m_phase == QLatin1String("input"); }

    InviteDialogDeps m_deps;
    /// As the dialog was built, in yuan.
    double m_available = 0;

private:
    void setPhase(const QString& phase);

    QString m_phase = QStringLiteral("input");
};

} // namespace kestivo
