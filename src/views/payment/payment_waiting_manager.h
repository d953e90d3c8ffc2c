#pragma once

// The one waiting overlay of the payment pages. The pages show it, move it
// through the purchase stages and hand it the order's trade number; in the
// waiting stage it reads the order at once, every 3 s, on return to the
// window and on "I've Paid", for up to 30 minutes, and ends in the page's
// success callback (completed) or close callback (cancelled, ended, or
// given up). The overlay host draws it under the dialogs, so the QR dialog
// and the cancel confirmation open above it.

#include "common/async/scheduler.h"
#include "common/log/file_logger.h"
#include "common/text_key.h"
#include "payment/board_payment_notifier.h"
#include "state/app_controller_port.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// What the user pays through while the overlay waits; the overlay's words
/// name it.
enum class PaymentWaitTarget {
    /// A payment page opened in the browser.
    paymentPage,
    /// A QR code shown to scan.
    qrCode,
    /// Nothing more to do: the panel is activating a paid order.
    activation,
};

/// What the overlay needs of its surroundings; start-up fills the panel
/// calls, tests put doubles in.
struct PaymentWaitingDeps {
    // optional: the system clock when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
    /// The order's status code; none when the panel has no such order.
    /// Throws when the panel cannot be read.
    // optional: the panel's order read when empty (tests answer the status)
    std::function<QCoro::Task<std::optional<qint64>>(QString tradeNo)> readOrderStatus;
    // optional: the panel's cancellation when empty (tests record it)
    std::function<QCoro::Task<>(QString tradeNo)> cancelOrder;
    /// The session re-reads the account after a payment; not awaited.
    // optional: nothing is read again when empty (the overlay exists before start-up hands the session in)
    std::function<void()> refreshAfterPayment;
    /// True cancels, false keeps, none dismissed.
    // optional: the cancel dialog when empty (tests answer it)
    std::function<QCoro::Task<std::optional<bool>>()> confirmCancel;
    // optional: the application's toasts when empty (tests record them)
    std::function<void(const QString&, ToastKind)> toast;
};

/// The texts of the cancel confirmation.
class PaymentCancelConfirmModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the waiting overlay")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString warning READ warning CONSTANT FINAL)

public:
    QString title() const;
    QString warning() const;
};

class PaymentWaitingOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PaymentWaitingManager")
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString description READ description NOTIFY changed FINAL)
    /// The standard icon name, passed through the skin's map by the view.
    Q_PROPERTY(QString icon READ icon NOTIFY changed FINAL)
    /// The step's colour; an invalid colour stands for the skin's primary.
    Q_PROPERTY(QColor stepColor READ stepColor NOTIFY changed FINAL)
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY changed FINAL)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed FINAL)
    /// A check the user asked for is running: "I've Paid" is disabled.
    Q_PROPERTY(bool manualChecking READ manualChecking NOTIFY changed FINAL)

public:
    PaymentWaitingOverlayState(const PaymentWaitingDeps& deps, std::optional<QString> tradeNo,
                               std::function<void()> onClose, std::function<void()> onPaymentSuccess, QObject* parent);
    ~PaymentWaitingOverlayState() override;

    payment::PaymentStep step() const { return m_step; }
    std::optional<QString> tradeNo() const { return m_tradeNo; }
    QString title() const;
    QString description() const;
    QString icon() const;
    QColor stepColor() const;
    bool succeeded() const { return m_step == payment::PaymentStep::paymentSuccess; }
    bool waiting() const { return m_step == payment::PaymentStep::waitingPayment; }
    bool manualChecking() const { return m_manualChecking; }
    bool polling() const { return m_timer != nullptr; }

    void updateStep(payment::PaymentStep step);
    /// The waiting stage, for a payment made through that target.
    void waitFor(PaymentWaitTarget target);
    PaymentWaitTarget waitTarget() const { return m_waitTarget; }
    void setTradeNo(const QString& tradeNo);
    /// The application came back to the foreground.
    void applicationResumed();
    /// The overlay is gone: nothing visible happens any more.
    void dispose();

    Q_INVOKABLE void iHavePaid();
    Q_INVOKABLE void cancelOrder();
    /// Success, for the "Confirm" button of the last step.
    Q_INVOKABLE void confirmSuccess();

Q_SIGNALS:
    void changed();

private:
    bool shown() const { return !m_disposed; }
    void startPolling();
    void scheduleTick();
    void stopTimer();
    /// Reports a check the user asked for.
    void notifyIfManual(bool manual, TextKey key);
    static QCoro::Task<> checkPaymentStatus(QPointer<PaymentWaitingOverlayState> self, bool manual);
    static QCoro::Task<> endRun(QPointer<PaymentWaitingOverlayState> self);
    static QCoro::Task<> confirmCancelOrder(QPointer<PaymentWaitingOverlayState> self);

    PaymentWaitingDeps m_deps;
    Scheduler& m_scheduler;
    std::optional<QString> m_tradeNo;
    std::function<void()> m_onClose;
    std::function<void()> m_onPaymentSuccess;
    payment::PaymentStep m_step = payment::PaymentStep::cancelingOrders;
    PaymentWaitTarget m_waitTarget = PaymentWaitTarget::paymentPage;
    std::shared_ptr<ScheduledCall> m_timer;
    std::optional<Scheduler::TimePoint> m_pollStartedAt;
    bool m_checking = false;
    bool m_manualChecking = false;
    bool m_manualCheckPending = false;
    std::optional<qint64> m_lastStatus;
    bool m_disposed = false;
    FileLogger m_log { QStringLiteral("payment_waiting_overlay") };
};

class PaymentWaitingManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The overlay on screen, or none.
    Q_PROPERTY(kestivo::PaymentWaitingOverlayState* overlay READ overlay NOTIFY overlayChanged FINAL)

public:
    static PaymentWaitingManager* instance();
    static PaymentWaitingManager* create(QQmlEngine*, QJSEngine*);

    /// Start-up hands in the panel calls; tests their doubles.
    void setDeps(PaymentWaitingDeps deps);
    const PaymentWaitingDeps& deps() const { return m_deps; }

    /// Replaces any overlay shown (its callbacks are dropped uncalled).
    void show(std::function<void()> onClose, std::function<void()> onPaymentSuccess,
              std::optional<QString> tradeNo = std::nullopt);
    void hide();
    void updateStep(payment::PaymentStep step);
    /// The waiting stage (polling starts with a trade number), for a payment
    /// made through that target.
    void waitFor(PaymentWaitTarget target);
    /// Only while an overlay is shown; it does not start polling by itself.
    void updateTradeNo(const QString& tradeNo);
    PaymentWaitingOverlayState* overlay() const { return m_overlay; }

Q_SIGNALS:
    void overlayChanged();

private:
    PaymentWaitingManager();
    void closeWrapper();
    void successWrapper();

    PaymentWaitingDeps m_deps;
    QPointer<PaymentWaitingOverlayState> m_overlay;
    std::function<void()> m_onClose;
    std::function<void()> m_onPaymentSuccess;
    std::optional<payment::PaymentStep> m_pendingStep;
};

} // namespace kestivo
