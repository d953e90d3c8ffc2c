/*
 * Takes one unpaid order from the tap to a result: paid at once, a QR code or payment page opened,
 * or an error toast. pay() admits an order only if it is not already in a set shared by all pages,
 * then runs steps() on a copy of the object. steps() settles the method, shows the waiting overlay
 * and submits the checkout. Immediate success and success seen later by the overlay both end in
 * paid().
 */
#include "views/usercentre/order_payment.h"

#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "usercentre/order_payment_method.h"
#include "views/payment/page_payment_waiting.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"

#include <QScopeGuard>
#include <QSet>

namespace kestivo {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

/// The orders whose payment runs, shared by every page.
QSet<QString>& inFlight()
{
    // The set has no lock, so its users must stay on one thread.
    static QSet<QString> orders;
    return orders;
}

PaymentWaitingManager& overlay()
{
    return *PaymentWaitingManager::instance();
}

} // namespace

OrderPayment::OrderPayment(QPointer<QObject> page, PaymentPageServices services, std::function<void()> reloadOrders)
    : m_page(std::move(page))
    , m_services(std::move(services))
    , m_reloadOrders(std::move(reloadOrders))
{ }

bool OrderPayment::running(const QString& tradeNo)
{
    return inFlight().contains(tradeNo);
}

void OrderPayment::toast(const QString& message, ToastKind kind) const
{
    m_services.toast(message, kind);
}

void OrderPayment::paid() const
{
    toast(text("xboardPaymentSuccess"), ToastKind::success);
    // A throw from this call must not keep the order list from being reloaded below.
    try {
        m_services.refreshAfterPayment();
    } catch (...) {
        // The account is read again later anyway.
    }
    if (m_reloadOrders)
        m_reloadOrders();
}

QCoro::Task<> OrderPayment::pay(OrderPaymentRequest order) const
{
    if (order.tradeNo.isEmpty() || inFlight().contains(order.tradeNo))
        co_return;
    inFlight().insert(order.tradeNo);
    // Frees the order on every way out, exceptions included. The trade number is copied because
    // the order itself is moved into steps(). After a launch the entry goes as soon as steps()
    // returns, while the overlay may still be waiting.
    const auto release = qScopeGuard([tradeNo = order.tradeNo] { inFlight().remove(tradeNo); });
    // A copy: the page (and this object with it) may go while the payment runs.
    const OrderPayment self = *this;
    // The copy lives in this coroutine's frame, so the object steps() works on lasts until it
    // finishes.
    co_await self.steps(std::move(order));
}

QCoro::Task<> OrderPayment::steps(OrderPaymentRequest order) const
{
    std::exception_ptr readFailure;
    try {
        co_await m_services.loadPaymentMethods();
    } catch (...) {
        // The methods read before still count; with none, the failure is the reason.
        readFailure = std::current_exception();
    }
    try {
        const QList<account::DomainPaymentMethod> methods = m_services.methods();
        if (methods.isEmpty()) {
            if (readFailure)
                toast(text("paymentFailedReason", { humanizeError(readFailure) }), ToastKind::error);
            else
                toast(text("noPaymentMethodAvailable"), ToastKind::error);
            co_return;
        }
        // No value here means the user has to choose.
        std::optional<account::DomainPaymentMethod> method
            = usercentre::orderPaymentMethodWithoutAsking(methods, order.paymentId, order.amountCents);
        if (!method) {
            if (!m_page)
                co_return;
            // The cast keeps the fraction: 1250 cents reach the selector as 12.5, where integer
            // division would give 12.
            const std::optional<account::DomainPaymentMethod> chosen
                = co_await m_services.selectMethod(methods, double(order.amountCents) / 100);
            if (!chosen)
                co_return;
            method = chosen;
        }
        // The page may have gone during the awaits above; stopping here means no checkout is
        // submitted for it.
        if (!m_page)
            co_return;
        // The callback holds its own copy of this object because success can arrive after this
        // coroutine has ended.
        const PagePaymentWaiting waiting(m_page, m_reloadOrders, [self = *this] {
            PaymentResultLauncher::instance().closeQrDialog();
            self.paid();
        });
        waiting.show(order.tradeNo);
        overlay().updateStep(payment::PaymentStep::loadingPayment);
        const std::optional<payment::PaymentCheckoutResult> result
            = co_await m_services.submitPayment(QString::number(method->id), order.tradeNo);
        if (!result) {
            overlay().hide();
            toast(text("paymentSubmitFailed"), ToastKind::error);
            co_return;
        }
        // Type -1 means the order is already paid, so there is no address to open and nothing to
        // wait for.
        if (result->type == -1) {
            overlay().hide();
            paid();
            co_return;
        }
        // Only a non-empty string can be launched; any other data falls through to the
        // "noPaymentUrl" toast.
        if (result->data.typeId() == QMetaType::QString && !result->data.toString().isEmpty()) {
            const bool qrCode = classifyPaymentResult(result->type, result->data) == PaymentResultKind::qrCode;
            overlay().waitFor(qrCode ? PaymentWaitTarget::qrCode : PaymentWaitTarget::paymentPage);
            if (!m_page)
                co_return;
            if (!PaymentResultLauncher::instance().launch(m_page, result->type, result->data)) {
                // An address that does not parse or would open something
                // other than a web page: nothing to wait for.
                overlay().hide();
                toast(text("openPaymentFailed"), ToastKind::error);
            }
            // After a successful launch the overlay is left up on purpose, to go on watching the
            // order.
            co_return;
        }
        overlay().hide();
        toast(text("noPaymentUrl"), ToastKind::error);
    } catch (...) {
        // Also reached when the throw came before the overlay was shown, for example from the
        // selector. The list is reloaded because the checkout may have changed the order before
        // failing.
        overlay().hide();
        toast(text("paymentFailedReason", { humanizeError(std::current_exception()) }), ToastKind::error);
        if (m_reloadOrders)
            m_reloadOrders();
    }
}

} // namespace kestivo
