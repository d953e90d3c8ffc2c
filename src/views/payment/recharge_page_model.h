#pragma once

// The top-up page: preset amounts or a typed one, a deposit order, the
// method choice when there are several, the checkout, and then either done
// at once or the QR dialog or the browser while the waiting overlay polls;
// once paid the page closes with true.

#include "common/reactive.h"
#include "views/payment/page_payment_waiting.h"
#include "views/payment/payment_page_services.h"

#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class RechargePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the top-up route")
    /// "¥12.50", read when the page opens.
    Q_PROPERTY(QString balanceText READ balanceText CONSTANT FINAL)
    /// Per preset: amount (yuan), text ("¥10"), selected.
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed FINAL)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed FINAL)
    /// What the amount field takes while typing.
    Q_PROPERTY(QRegularExpression inputPattern READ inputPattern CONSTANT FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)

public:
    RechargePageModel(PaymentPageServices services, QObject* parent = nullptr);

    QString balanceText() const { return m_balanceText; }
    QVariantList presets() const;
    QString amountText() const { return m_amountText; }
    QRegularExpression inputPattern() const;
    bool loading() const { return m_loading; }

    Q_INVOKABLE void selectPreset(int amount);
    /// A typed edit: refused (false) unless the pattern takes it; clears the preset.
    Q_INVOKABLE bool typeAmount(const QString& text);
    Q_INVOKABLE void recharge();

    QCoro::Task<> handleRecharge();

Q_SIGNALS:
    void changed();

private:
    void setLoading(bool loading);
    void onPaymentSuccess();
    static QCoro::Task<> rechargeSteps(QPointer<RechargePageModel> self, qint64 cents);

    PaymentPageServices m_services;
    PagePaymentWaiting m_waiting;
    QString m_balanceText;
    std::optional<int> m_selectedPreset;
    QString m_amountText;
    bool m_loading = false;
};

} // namespace kestivo
