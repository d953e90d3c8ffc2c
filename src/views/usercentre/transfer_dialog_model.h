#pragma once

// "Transfer to Wallet": an amount up to the available commission moves to
// the wallet balance. The amount is checked here, before any request; the
// dialog closes itself 1.5 s after a success and tells the amount.

#include "common/async/scheduler.h"
#include "common/json.h"
#include "state/app_controller_port.h"
#include "usercentre/invite_notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace kestivo {

/// What the transfer and withdrawal dialogs need.
struct InviteDialogDeps {
    std::shared_ptr<usercentre::InviteNotifier> invite;
    std::function<void(QString text, ToastKind kind)> toast;
    /// Closes the dialog showing `model`; false when it is not on top.
    std::function<bool(QObject* model)> close;
    /// Null: the system clock.
    Scheduler* scheduler = nullptr;
    /// The panel's user configuration (the withdrawal methods), decoded.
    std::function<QCoro::Task<Json>()> userConfig;
};

class TransferDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation page")
    /// "input", "submitting" or "succeeded".
    Q_PROPERTY(QString phase READ phase NOTIFY changed FINAL)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed FINAL)
    /// The available amount with two decimals.
    Q_PROPERTY(QString available READ available CONSTANT FINAL)

public:
    explicit TransferDialogModel(InviteDialogDeps deps, QObject* parent = nullptr);

    QString phase() const { return m_phase; }
    QString amount() const { return m_amount; }
    void setAmount(const QString& amount);
    QString available() const;

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    QCoro::Task<> doConfirm();

    /// The longest amount the field takes.
    static constexpr int kMaxAmountLength = 32;

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> confirmSteps(QPointer<TransferDialogModel> self);
    void setPhase(const QString& phase);
    void toast(const QString& text, ToastKind kind) const;

    InviteDialogDeps m_deps;
    /// As the dialog was built: the amount it checks against, in yuan.
    double m_available = 0;
    QString m_amount;
    QString m_phase = QStringLiteral("input");
};

} // namespace kestivo
