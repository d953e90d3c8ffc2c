#pragma once

// What a page does with a checkout result: nothing for a paid one, the QR
// dialog for QR content, the system browser for a payment address that
// PaymentUrlGuard accepts (the address copied when the browser cannot be
// started); and the question put to the user about recent unpaid orders.

#include "account/models/domain_order.h"
#include "common/date_time.h"
#include "state/app_controller_port.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

enum class PaymentResultKind { done, qrCode, redirect, invalid };

/// -1 is done whatever the data; otherwise a non-empty text is QR content
/// (type 0) or an address (any other type); anything else is invalid.
PaymentResultKind classifyPaymentResult(int type, const QVariant& data);

struct PaymentUrlGuard {
    /// Only http and https addresses (any letter case) leave the application.
    static bool isSafe(const QString& text);
};

/// The content of the QR dialog.
class PaymentQrDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the result launcher")
    Q_PROPERTY(QString content READ content CONSTANT FINAL)
    /// The content fits in a QR code; otherwise the dialog says so and keeps "Copy link".
    Q_PROPERTY(bool encodable READ encodable CONSTANT FINAL)

public:
    explicit PaymentQrDialogModel(QString content);
    QString content() const { return m_content; }
    bool encodable() const { return m_encodable; }
    /// Copies the content and says so; the dialog stays open.
    Q_INVOKABLE void copyLink();

private:
    QString m_content;
    bool m_encodable = false;
};

/// What the recent-order question shows of the newest order.
struct RecentPendingOrderSummary {
    /// Whole minutes since it was placed, 0..1440.
    int minutes = 0;
    /// Yuan with two decimals.
    QString amount;
    /// "Account top-up", "Plan「name」" or "Plan".
    QString kind;
};
RecentPendingOrderSummary summarizeRecentPendingOrders(const QList<account::DomainOrder>& orders, const DateTime& now);

class RecentPendingOrderDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the result launcher")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString body READ body CONSTANT FINAL)

public:
    explicit RecentPendingOrderDialogModel(const RecentPendingOrderSummary& summary);
    QString title() const;
    QString body() const { return m_body; }

private:
    QString m_body;
};

class PaymentResultLauncher {
public:
    static PaymentResultLauncher& instance();

    /// True when handled: paid, the QR dialog opened (or skipped because the
    /// page is gone), the address opened or copied. False for an invalid
    /// result or an address that does not parse or is not safe. Does not
    /// wait for the QR dialog.
    bool launch(const QPointer<QObject>& page, int type, const QVariant& data);
    /// Closes the QR dialog launch opened, if it is still open.
    void closeQrDialog();
    bool qrDialogOpen() const { return !m_qrDialog.isNull(); }

    /// The desktop's URL opener; tests record it. False: not opened.
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(const QString&)> copyText;
    std::function<void(const QString&, ToastKind)> toast;

private:
    PaymentResultLauncher();
    QPointer<PaymentQrDialogModel> m_qrDialog;
};

/// True when the user chose to cancel the orders and order anew.
QCoro::Task<bool> showRecentPendingOrderDialog(QList<account::DomainOrder> orders);

} // namespace kestivo
