#pragma once

// The dialog in which the user picks a payment method for an amount: each
// method with its handling fee and, when it refuses the amount, the range it
// takes; Confirm only for a chosen method that takes the amount.

#include "account/models/domain_payment_method.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

namespace PaymentMethodSelector {
/// Every method takes 0 or less; otherwise both bounds are inclusive.
bool acceptsAmount(const account::DomainPaymentMethod& method, double amount);
/// The fee and the amount due for an amount above 0, the rates for 0 or
/// less; none for a method without a fee.
std::optional<QString> feeLine(const account::DomainPaymentMethod& method, double amount);
/// "¥10.00 ~ ¥500.00", "≤ ¥200.00", "≥ ¥10.00", or none without bounds.
std::optional<QString> amountRange(const account::DomainPaymentMethod& method);
/// Opens the dialog; the chosen method, or none when cancelled or dismissed.
QCoro::Task<std::optional<account::DomainPaymentMethod>> show(QList<account::DomainPaymentMethod> methods,
                                                              double amount);
} // namespace PaymentMethodSelector

class PaymentMethodSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PaymentMethodSelector::show")
    /// Per method: name, iconUrl, subtitle, accepted, refusedRange (the
    /// subtitle names the range: drawn in the error colour).
    Q_PROPERTY(QVariantList rows READ rows CONSTANT FINAL)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged FINAL)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY selectedChanged FINAL)
    /// No method takes the amount: the warning row follows the methods.
    Q_PROPERTY(bool noneAccepts READ noneAccepts CONSTANT FINAL)

public:
    PaymentMethodSelectorModel(QList<account::DomainPaymentMethod> methods, double amount);

    QVariantList rows() const { return m_rows; }
    int selected() const { return m_selected; }
    bool canConfirm() const;
    bool noneAccepts() const { return m_noneAccepts; }
    /// A refused row takes no tap.
    Q_INVOKABLE void choose(int index);
    std::optional<account::DomainPaymentMethod> chosen() const;

Q_SIGNALS:
    void selectedChanged();

private:
    QList<account::DomainPaymentMethod> m_methods;
    double m_amount = 0;
    QVariantList m_rows;
    int m_selected = -1;
    bool m_noneAccepts = false;
};

} // namespace kestivo
