#pragma once

// "Withdraw Commission": a method the panel offers and an account; the panel
// turns the request into a ticket for its staff. The methods come from the
// panel's user configuration when it lists any, else the panels' default.

#include "views/usercentre/invite_dialog_model.h"

#include <QStringList>

namespace kestivo {

/// The methods of a user configuration answer, as text, empty ones left
/// out, at most `kMaxWithdrawMethods`; empty when it lists none.
QStringList withdrawMethodsOf(const Json& answer);
/// "支付宝" reads as the interface's "Alipay"; any other method as it is.
QString withdrawMethodLabel(const QString& method);

class WithdrawDialogModel : public kestivo::InviteDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the invitation page")
    Q_PROPERTY(QStringList methodLabels READ methodLabels NOTIFY changed FINAL)
    /// -1: none chosen.
    Q_PROPERTY(int methodIndex READ methodIndex WRITE setMethodIndex NOTIFY changed FINAL)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY changed FINAL)
    /// Nothing to withdraw: the warning shows and the request stays disabled.
    Q_PROPERTY(bool insufficient READ insufficient CONSTANT FINAL)

public:
    explicit WithdrawDialogModel(InviteDialogDeps deps, QObject* parent = nullptr);

    QStringList methods() const { return m_methods; }
    QStringList methodLabels() const;
    int methodIndex() const { return m_methods.indexOf(m_method); }
    void setMethodIndex(int index);
    QString account() const { return m_account; }
    void setAccount(const QString& account);
    bool insufficient() const { return !(m_available > 0); }

    Q_INVOKABLE void submit();
    QCoro::Task<> doSubmit();
    QCoro::Task<> loadMethods();

    static constexpr int kMaxWithdrawMethods = 32;
    static constexpr int kMaxAccountLength = 256;

private:
    static QCoro::Task<> submitSteps(QPointer<WithdrawDialogModel> self);
    static QCoro::Task<> methodSteps(QPointer<WithdrawDialogModel> self);

    QStringList m_methods;
    QString m_method;
    QString m_account;
};

} // namespace kestivo
