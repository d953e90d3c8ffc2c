/*
 * Runs a top-up from the chosen amount to the payment. The amount text becomes cents, then a
 * static coroutine loads the payment methods, creates the deposit order, settles the method,
 * submits the payment and launches what comes back. The page can close while a step is awaited, so
 * the steps work on copies and reach the page through a QPointer. The waiting overlay is shared,
 * not part of the page: a failure after it was shown hides it again, and a payment that succeeds
 * while it waits arrives in onPaymentSuccess.
 */
#include "views/payment/recharge_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "payment/price_calculator.h"
#include "payment/recharge_amount.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"

namespace kestivo {

using payment::PaymentStep;

namespace {

constexpr int kPresets[] = { 10, 50, 100, 200, 500, 1000 };

PaymentWaitingManager& overlay()
{
    return *PaymentWaitingManager::instance();
}

} // namespace

// The close callback copies closeTop from the member, because the services parameter has been
// moved from by then; m_services must therefore stay declared before m_waiting. Without a user the
// balance reads as 0.
RechargePageModel::RechargePageModel(PaymentPageServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_waiting(
          this, [close = m_services.closeTop] { close(QVariant()); }, [this] { onPaymentSuccess(); })
{
    const std::optional<account::DomainUser> user
        = m_services.user ? m_services.user->get() : std::optional<account::DomainUser> {};
    m_balanceText = payment::PriceCalculator::formatPrice(user ? user->balanceInCents : 0);
}

QVariantList RechargePageModel::presets() const
{
    QVariantList out;
    for (int amount : kPresets)
        out.append(QVariantMap { { QStringLiteral("amount"), amount },
                                 { QStringLiteral("text"), QStringLiteral("¥") + QString::number(amount) },
                                 { QStringLiteral("selected"), m_selectedPreset == amount } });
    return out;
}

// Unfinished input has to match as well, since this is applied while typing: an empty text, "12."
// and ".5" pass, "12.345" does not.
QRegularExpression RechargePageModel::inputPattern() const
{
    return QRegularExpression(QStringLiteral("^[0-9]{0,7}([.][0-9]{0,2})?$"));
}

void RechargePageModel::selectPreset(int amount)
{
    m_selectedPreset = amount;
    m_amountText = QString::number(amount);
    Q_EMIT changed();
}

// A refused edit leaves both the text and the preset as they were. An accepted one drops the
// preset even when the number equals one, so typing 50 marks no preset.
bool RechargePageModel::typeAmount(const QString& text)
{
    if (!payment::rechargeInputAccepted(text))
        return false;
    m_amountText = text;
    m_selectedPreset.reset();
    Q_EMIT changed();
    return true;
}

void RechargePageModel::setLoading(bool loading)
{
    m_loading = loading;
    Q_EMIT changed();
}

void RechargePageModel::recharge()
{
    detachTask(handleRecharge());
}

// The amount is checked before the loading flag is set, so a bad one (unreadable or below 1 cent)
// ends with a toast and leaves the page usable. A second call during a running top-up returns at
// the flag and creates no second order.
QCoro::Task<> RechargePageModel::handleRecharge()
{
    const std::optional<qint64> cents = payment::rechargeAmountInCents(m_amountText);
    if (!cents || *cents < 1) {
        m_services.toast(localizedText(msg::invalidTopUpAmount), ToastKind::error);
        co_return;
    }
    if (m_loading)
        co_return;
    setLoading(true);
    // The page may be destroyed during the await, so after it only this pointer may be used, not
    // the members directly.
    QPointer<RechargePageModel> self(this);
    co_await rechargeSteps(self, *cents);
    if (self)
        self->setLoading(false);
}

void RechargePageModel::onPaymentSuccess()
{
    PaymentResultLauncher::instance().closeQrDialog();
    // A throw from the refresh is only logged: the payment is done, and the toast and the closing
    // below must still happen.
    try {
        m_services.refreshUserInfo();
    } catch (...) {
        logIgnoredFailure(u"recharge");
    }
    m_services.toast(localizedText(msg::topUpSuccess), ToastKind::success);
    m_services.closeTop(true);
}

QCoro::Task<> RechargePageModel::rechargeSteps(QPointer<RechargePageModel> self, qint64 cents)
{
    // Copied before the first await, while the page surely exists; after that neither may be read
    // through self.
    const PaymentPageServices services = self->m_services;
    const PagePaymentWaiting waiting = self->m_waiting;
    try {
        std::exception_ptr readFailure;
        try {
            co_await services.loadPaymentMethods();
        } catch (...) {
            // The methods read before still count; with none, the failure is the reason.
            readFailure = std::current_exception();
        }
        if (services.methods().isEmpty()) {
            services.toast(readFailure ? appLocalizations().topUpFailed(humanizeError(readFailure))
                                       : localizedText(msg::noPaymentMethodAvailable),
                           ToastKind::error);
            co_return;
        }
        // The overlay starts without a trade number, as no order exists yet; updateTradeNo
        // supplies it below.
        if (self) {
            waiting.show(std::nullopt);
            overlay().updateStep(PaymentStep::createOrder);
        }
        const payment::ConfirmRecentOrders confirm = waiting.confirmRecentOrders(services.askCancelRecent.function());
        const std::optional<QString> tradeNo = co_await services.createDepositOrder(cents, confirm);
        // No trade number has two meanings, told apart by the error text: the user kept a recent
        // pending order, which is only information, or the creation failed.
        if (!tradeNo || tradeNo->isEmpty()) {
            overlay().hide();
            if (services.paymentUi->get().errorText == payment::kPendingOrderKept)
                services.toast(localizedText(msg::recentPendingOrderKept), ToastKind::info);
            else
                services.toast(localizedText(msg::createTopUpOrderFailed), ToastKind::error);
            co_return;
        }
        overlay().updateTradeNo(*tradeNo);
        // The list is read afresh, as it may have changed while the order was being created. An
        // empty one gets one more load, and a failure of that load goes to the outer catch.
        QList<account::DomainPaymentMethod> methods = services.methods();
        if (methods.isEmpty()) {
            co_await services.loadPaymentMethods();
            methods = services.methods();
            if (methods.isEmpty()) {
                overlay().hide();
                services.toast(localizedText(msg::noPaymentMethodAvailable), ToastKind::error);
                co_return;
            }
        }
        account::DomainPaymentMethod method = methods.first();
        // A single method is taken without asking. With several the overlay makes way for the
        // choice, which is given the amount in yuan (1250 cents as 12.5), and comes back with the
        // trade number once a method is chosen. Leaving the choice ends the top-up without a
        // toast.
        if (methods.size() > 1) {
            overlay().hide();
            if (!self)
                co_return;
            const std::optional<account::DomainPaymentMethod> chosen
                = co_await services.selectMethod(methods, double(cents) / 100);
            if (!chosen)
                co_return;
            method = *chosen;
            waiting.show(*tradeNo);
        }
        overlay().updateStep(PaymentStep::loadingPayment);
        const std::optional<payment::PaymentCheckoutResult> result
            = co_await services.submitPayment(QString::number(method.id), *tradeNo);
        if (!result) {
            overlay().hide();
            services.toast(localizedText(msg::paymentSubmitFailed), ToastKind::error);
            co_return;
        }
        // Type -1 needs no payment page: the top-up counts as done here, so this branch does the
        // toast, the refresh and the closing itself. The page is closed only if it still exists.
        if (result->type == -1) {
            overlay().hide();
            services.toast(localizedText(msg::topUpSuccess), ToastKind::success);
            try {
                services.refreshUserInfo();
            } catch (...) {
                logIgnoredFailure(u"recharge");
            }
            if (self)
                services.closeTop(true);
            co_return;
        }
        // Only a non-empty string can be launched; data of another type ends at the missing
        // address toast below.
        if (result->data.typeId() == QMetaType::QString && !result->data.toString().isEmpty()) {
            const bool qrCode = classifyPaymentResult(result->type, result->data) == PaymentResultKind::qrCode;
            // The overlay is told what it waits for before the launch. After a successful launch
            // it stays up, and the coroutine ends without waiting for the payment.
            overlay().waitFor(qrCode ? PaymentWaitTarget::qrCode : PaymentWaitTarget::paymentPage);
            if (!self)
                co_return;
            if (!PaymentResultLauncher::instance().launch(self.data(), result->type, result->data)) {
                // Nothing opened: no payment page to wait for.
                overlay().hide();
                services.toast(localizedText(msg::openPaymentUnsafeAddress), ToastKind::error);
            }
            co_return;
        }
        overlay().hide();
        services.toast(localizedText(msg::noPaymentUrl), ToastKind::error);
    } catch (...) {
        // Reached by a throw from any step after the first load, possibly before the overlay was
        // shown.
        overlay().hide();
        services.toast(appLocalizations().topUpFailed(humanizeError(std::current_exception())), ToastKind::error);
    }
}

} // namespace kestivo
