#pragma once

// "Transfer to Wallet": an amount up to the available commission moves to
// the wallet balance. The amount is checked here, before any request; the
// dialog closes itself 1.5 s after a success and tells the amount.

#include "views/usercentre/invite_dialog_model.h"

namespace kestivo {

class TransferDialogModel : public kestivo::InviteDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation page")
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed FINAL)

public:
    explicit TransferDialogModel(InviteDialogDeps deps, QObject* parent = nullptr);

    QString amount() const { return m_amount; }
    void setAmount(const QString& amount);

    Q_INVOKABLE void confirm();
    QCoro::Task<> doConfirm();

    /// The longest amount confirmed (blanks around it aside); a longer one is
    /// refused with a message, never cut.
    static constexpr int kMaxAmountLength = 32;

private:
    static QCoro::Task<> confirmSteps(QPointer<TransferDialogModel> self);

    QString m_amount;
};

} // namespace kestivo
