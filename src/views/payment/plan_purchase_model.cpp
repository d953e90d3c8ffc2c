/*
 * Runs the purchase of one plan, from choosing a period and checking a coupon to creating the
 * order, picking a payment method and handing over the payment. Price texts are computed on demand
 * from the plan, the applied coupon and the user's balance and discount read in start(). The page
 * can go away during any await, so the coroutines reach the model through a QPointer and copy what
 * they need beforehand. m_couponSeq weeds out late coupon answers, and m_isPurchasing keeps a
 * second purchase out. Progress appears in the shared waiting overlay, and m_waiting is built with
 * handlePaymentSuccess as its success callback.
 */
#include "views/payment/plan_purchase_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/money.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "payment/price_calculator.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"

#include <QTimer>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace kestivo {

using account::DomainPaymentMethod;
using account::DomainPlan;
using payment::PaymentStep;
using payment::PriceCalculator;
using namespace std::chrono_literals;

namespace {

PaymentWaitingManager& overlay()
{
    return *PaymentWaitingManager::instance();
}

/// A failure the purchase reports with its own text.
struct PurchaseFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString money(qint64 cents)
{
    return PriceCalculator::formatPrice(cents);
}

} // namespace

// A plan handed in starts on the next turn of the event loop; otherwise planId is looked up and
// start() follows once the plan is found. Localized texts are built when read, so a language
// change needs no more than changed().
PlanPurchaseModel::PlanPurchaseModel(std::optional<DomainPlan> plan, qint64 planId,
                                     std::optional<QString> initialPeriod, PaymentPageServices services,
                                     QObject* parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_initialPeriod(std::move(initialPeriod))
    , m_services(std::move(services))
    , m_waiting(
          this, [close = m_services.closeTop] { close(QVariant()); }, [this] { handlePaymentSuccess(); })
{
    if (m_services.paymentUi)
        m_uiWatch = reactive::watch(m_services.paymentUi,
                                    [this](const account::UIState&, const account::UIState&) { Q_EMIT changed(); });
    connect(&Localization::instance(), &Localization::languageChanged, this, &PlanPurchaseModel::changed);
    if (m_plan) {
        // After the first frame, as the page's own set-up.
        QTimer::singleShot(0, this, [this] { start(); });
    } else {
        detachTask(findPlan(this, planId));
    }
}

PlanPurchaseModel::~PlanPurchaseModel()
{
    // A QR dialog still open goes with the page.
    if (PaymentResultLauncher::instance().qrDialogOpen())
        QTimer::singleShot(0, [] { PaymentResultLauncher::instance().closeQrDialog(); });
}

// The copy of the services keeps fetchPlan and its captures alive while the lookup is pending. A
// planId of 0 or below is not looked up and leads to openPlans(), like a plan that was not found.
QCoro::Task<> PlanPurchaseModel::findPlan(QPointer<PlanPurchaseModel> self, qint64 planId)
{
    auto services = self->m_services;
    std::optional<DomainPlan> plan;
    if (planId > 0)
        plan = co_await services.fetchPlan(planId);
    if (!self)
        co_return;
    if (!plan) {
        services.openPlans();
        co_return;
    }
    self->m_plan = std::move(plan);
    self->start();
}

// Picks the first period offered, then the requested one if the plan has it. With periods A, B, C
// and a request for B, the loop replaces A by B; a request the plan does not offer leaves A. A
// period already selected stays.
void PlanPurchaseModel::start()
{
    const auto entries = payment::availablePeriods(*m_plan);
    if (!entries.isEmpty() && !m_selectedPeriod) {
        m_selectedPeriod = entries.first().period;
        for (const auto& entry : entries) {
            if (m_initialPeriod && entry.period == *m_initialPeriod)
                m_selectedPeriod = entry.period;
        }
    }
    loadUserBalance();
    Q_EMIT changed();
}

// Takes a snapshot: a later change of the user does not reach the prices by itself. Without a user
// the three values are empty, and priceBreakdown gets neither balance nor discount.
void PlanPurchaseModel::loadUserBalance()
{
    const std::optional<account::DomainUser> user
        = m_services.user ? m_services.user->get() : std::optional<account::DomainUser> {};
    m_userBalance = user ? std::optional<qint64>(user->balanceInCents) : std::nullopt;
    m_userDiscount = user ? user->discount : std::nullopt;
    m_userPlanId = user ? user->planId : std::nullopt;
}

QString PlanPurchaseModel::planName() const
{
    return m_plan ? m_plan->name : QString();
}

QString PlanPurchaseModel::trafficText() const
{
    if (!m_plan)
        return {};
    // Here a quota of 0 means unlimited, whereas in speedText a missing limit does.
    return m_plan->transferQuota != 0 ? PriceCalculator::formatTraffic(m_plan->transferQuota)
                                      : localizedText(msg::xboardUnlimited);
}

QString PlanPurchaseModel::speedText() const
{
    if (!m_plan)
        return {};
    return m_plan->speedLimit ? QString::number(*m_plan->speedLimit) + QStringLiteral("Mbps")
                              : localizedText(msg::xboardUnlimited);
}

// A coupon changes the row of the selected period alone, because it was checked for that period.
// If it lowers 10000 cents to 8500, price holds 8500 as money text and struckPrice 10000; without
// a reduction struckPrice stays empty.
QVariantList PlanPurchaseModel::periods() const
{
    QVariantList out;
    if (!m_plan)
        return out;
    for (const auto& entry : payment::availablePeriods(*m_plan)) {
        const bool selected = m_selectedPeriod && *m_selectedPeriod == entry.period;
        const qint64 final = selected && m_couponType
            ? PriceCalculator::calculateFinalPrice(m_couponType, m_couponValue, entry.price).value_or(entry.price)
            : entry.price;
        const bool struck = selected && m_couponType && final < entry.price;
        out.append(QVariantMap {
            { QStringLiteral("period"), entry.period },
            { QStringLiteral("label"), localizedText(entry.label) },
            { QStringLiteral("price"), money(final) },
            { QStringLiteral("struckPrice"), struck ? money(entry.price) : QString() },
            { QStringLiteral("selected"), selected },
        });
    }
    return out;
}

bool PlanPurchaseModel::couponEnabled() const
{
    return m_services.couponEnabled();
}

// Three states for QML: true, false, and an invalid QVariant while there is no verdict, which is
// before a check, during one and after the text was edited.
QVariant PlanPurchaseModel::couponValid() const
{
    return m_couponValid ? QVariant(*m_couponValid) : QVariant();
}

QString PlanPurchaseModel::couponBadge() const
{
    if (m_couponValid != true || !m_couponDiscount)
        return {};
    return u'-' + money(*m_couponDiscount);
}

// The plan's own price in cents, before coupon and discount. With no plan, no selection or a
// period the plan does not offer it is 0.
qint64 PlanPurchaseModel::currentPrice() const
{
    if (!m_selectedPeriod || !m_plan)
        return 0;
    for (const auto& entry : payment::availablePeriods(*m_plan)) {
        if (entry.period == *m_selectedPeriod)
            return entry.price;
    }
    return 0;
}

// summaryRows, estimatedAmountDue and balanceLine pass the same five inputs to priceBreakdown,
// which is what makes rows, total and balance line agree. A change to the inputs has to be made in
// all three.
QVariantList PlanPurchaseModel::summaryRows() const
{
    const auto b
        = payment::priceBreakdown(currentPrice(), m_priceAfterCoupon, m_couponDiscount, m_userBalance, m_userDiscount);
    QVariantList rows;
    const auto row = [&](const QString& label, qint64 amount, bool struck, bool deduction, bool divider = false) {
        rows.append(
            QVariantMap { { QStringLiteral("label"), label },
                          { QStringLiteral("amount"), (deduction ? QStringLiteral("-") : QString()) + money(amount) },
                          { QStringLiteral("struck"), struck },
                          { QStringLiteral("deduction"), deduction },
                          { QStringLiteral("divider"), divider } });
    };
    if (b.showsOriginal())
        row(localizedText(msg::priceOriginal), b.basePrice, true, false);
    if (b.couponDiscount)
        row(localizedText(msg::priceDiscount), *b.couponDiscount, false, true);
    if (b.vipDiscount > 0)
        row(appLocalizations().vipDiscountRow(payment::formatRate(m_userDiscount.value_or(0))), b.vipDiscount, false,
            true);
    if (b.showsOriginal())
        row(localizedText(msg::priceAfterDiscount), b.afterDiscount, false, false, true);
    return rows;
}

QString PlanPurchaseModel::amountDue() const
{
    return money(estimatedAmountDue());
}

// A local figure in cents; purchaseSteps falls back on it when the server's total cannot be read.
qint64 PlanPurchaseModel::estimatedAmountDue() const
{
    return payment::priceBreakdown(currentPrice(), m_priceAfterCoupon, m_couponDiscount, m_userBalance, m_userDiscount)
        .amountDue;
}

QString PlanPurchaseModel::balanceLine() const
{
    const auto b
        = payment::priceBreakdown(currentPrice(), m_priceAfterCoupon, m_couponDiscount, m_userBalance, m_userDiscount);
    if (!b.balanceUsed)
        return {};
    QString line = QStringLiteral("(") + localizedText(msg::balanceApplied) + u' ' + money(*b.balanceUsed);
    if (b.balanceLeft)
        line += QStringLiteral("，") + localizedText(msg::balanceRemainingLabel) + u' ' + money(*b.balanceLeft);
    return line + u')';
}

// A plan id below 1 counts as having no plan, and buying the current plan again gives no note.
bool PlanPurchaseModel::planChangeNote() const
{
    return m_plan && m_userPlanId && *m_userPlanId >= 1 && *m_userPlanId != m_plan->id;
}

bool PlanPurchaseModel::processing() const
{
    return m_services.paymentUi && m_services.paymentUi->get().isLoading;
}

// Blocked during a coupon check too, so that no order is created while the coupon's verdict is
// open.
bool PlanPurchaseModel::buyEnabled() const
{
    return m_plan && !processing() && !m_isPurchasing && !m_validatingCoupon;
}

void PlanPurchaseModel::selectPeriod(const QString& period)
{
    m_selectedPeriod = period;
    Q_EMIT changed();
    // A coupon can be limited to periods: one applied, or still being
    // checked for the period left, is checked again for this one.
    if (m_appliedCouponCode || m_validatingCoupon)
        detachTask(validateCoupon());
}

// The early return matters: the same text reported again would otherwise throw away a coupon
// already applied.
void PlanPurchaseModel::editCoupon(const QString& text)
{
    if (text == m_couponText)
        return;
    m_couponText = text;
    clearCoupon();
}

void PlanPurchaseModel::verifyCoupon()
{
    detachTask(validateCoupon());
}

// Checks the trimmed coupon text for the plan and period. m_couponSeq numbers the checks: if check
// 4 is pending when a new period starts check 5, the answer to 4 finds 5 and is dropped, whichever
// arrives first.
QCoro::Task<> PlanPurchaseModel::validateCoupon()
{
    QPointer<PlanPurchaseModel> self(this);
    const QString code = m_couponText.trimmed();
    if (code.isEmpty() || !m_plan) {
        clearCoupon();
        co_return;
    }
    const int seq = ++m_couponSeq;
    m_validatingCoupon = true;
    m_couponValid.reset();
    m_couponError.reset();
    Q_EMIT changed();
    auto check = m_services.checkCoupon;
    const qint64 planId = m_plan->id;
    const std::optional<QString> period = m_selectedPeriod;
    try {
        const std::optional<boardsdk::CouponModel> coupon = co_await check(code, planId, period);
        // A dropped answer leaves m_validatingCoupon alone: the flag now belongs to the newer
        // check, or clearCoupon has already reset it.
        if (!self || self->m_couponSeq != seq)
            co_return;
        if (coupon)
            self->applyCoupon(code, *coupon);
        else
            self->setCouponInvalid();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self || self->m_couponSeq != seq)
            co_return;
        self->m_couponValid = false;
        self->m_couponError = localizedText(msg::xboardValidationFailed) + QStringLiteral(": ") + humanizeError(error);
        self->clearCouponData();
    }
    // applyCoupon and setCouponInvalid emitted changed() while this flag was still true, so the
    // signal after the reset is the one that lets buyEnabled turn true.
    self->m_validatingCoupon = false;
    Q_EMIT self->changed();
}

// Works in cents: at a price of 10000, a discount of 1500 stores 8500 as m_priceAfterCoupon. The
// code kept is the one that was checked, and the order is later created with it rather than with
// the field's text.
void PlanPurchaseModel::applyCoupon(const QString& code, const boardsdk::CouponModel& coupon)
{
    const qint64 price = currentPrice();
    const std::optional<qint64> discount = PriceCalculator::couponDiscount(coupon.type, coupon.value, price);
    if (!discount) {
        // Terms no discount can have (a negative amount, a percentage above
        // 100) are no coupon the page applies.
        setCouponInvalid();
        return;
    }
    m_couponValid = true;
    m_appliedCouponCode = code;
    m_couponType = coupon.type;
    m_couponValue = coupon.value;
    m_couponDiscount = *discount;
    m_priceAfterCoupon = price - *discount;
    m_couponError.reset();
    Q_EMIT changed();
}

void PlanPurchaseModel::setCouponInvalid()
{
    m_couponValid = false;
    m_couponError = localizedText(msg::xboardInvalidOrExpiredCoupon);
    clearCouponData();
    Q_EMIT changed();
}

// Raising the number withdraws a check still pending, so that it cannot apply a coupon after the
// text has changed.
void PlanPurchaseModel::clearCoupon()
{
    ++m_couponSeq;
    m_validatingCoupon = false;
    m_couponValid.reset();
    m_couponError.reset();
    clearCouponData();
    Q_EMIT changed();
}

// These five values describe one applied coupon and are cleared together; a leftover
// m_priceAfterCoupon would go on feeding priceBreakdown.
void PlanPurchaseModel::clearCouponData()
{
    m_appliedCouponCode.reset();
    m_couponType.reset();
    m_couponValue.reset();
    m_couponDiscount.reset();
    m_priceAfterCoupon.reset();
}

void PlanPurchaseModel::toast(const QString& text, ToastKind kind) const
{
    m_services.toast(text, kind);
}

void PlanPurchaseModel::purchase()
{
    detachTask(proceedToPurchase());
}

// Guards the way into purchaseSteps: it turns away a second purchase, a missing period and a
// coupon check under way. A coupon typed but not verified is checked first, and if it is not
// applied the purchase stops instead of going on without it.
QCoro::Task<> PlanPurchaseModel::proceedToPurchase()
{
    QPointer<PlanPurchaseModel> self(this);
    if (m_isPurchasing) {
        m_log.debug(QStringLiteral("[购买] 已有 in-flight 购买, 拒绝双击"));
        co_return;
    }
    if (!m_selectedPeriod || !m_plan) {
        toast(localizedText(msg::xboardPleaseSelectPaymentPeriod), ToastKind::error);
        co_return;
    }
    if (m_validatingCoupon)
        co_return;
    if (!m_appliedCouponCode && !m_couponText.trimmed().isEmpty()) {
        co_await validateCoupon();
        if (!self || !self->m_appliedCouponCode)
            co_return;
    }
    co_await purchaseSteps(self);
}

// Loads the methods, creates the order, reads the server's total, has a method chosen and submits
// the payment. Plan, period, coupon and estimate are fixed at the start, so a later change on the
// page does not alter the order, and the steps up to the choice of method go on even if the page
// closes.
QCoro::Task<> PlanPurchaseModel::purchaseSteps(QPointer<PlanPurchaseModel> self)
{
    const PaymentPageServices services = self->m_services;
    const FileLogger log = self->m_log;
    const qint64 planId = self->m_plan->id;
    const QString period = *self->m_selectedPeriod;
    const std::optional<QString> coupon = self->m_appliedCouponCode;
    const qint64 estimate = self->estimatedAmountDue();
    const PagePaymentWaiting waiting = self->m_waiting;
    // Set before the first await, so that a second press meets the test in proceedToPurchase.
    self->m_isPurchasing = true;
    Q_EMIT self->changed();
    log.debug(QStringLiteral("[购买] 开始购买流程，套餐ID: ") + QString::number(planId) + QStringLiteral(", 周期: ")
              + period);
    try {
        waiting.show(std::nullopt);
        overlay().updateStep(PaymentStep::cancelingOrders);
        std::exception_ptr readFailure;
        try {
            co_await services.loadPaymentMethods();
        } catch (...) {
            // The methods read before still count; with none, the failure is the reason.
            readFailure = std::current_exception();
        }
        if (services.methods().isEmpty()) {
            if (readFailure)
                std::rethrow_exception(readFailure);
            throw PurchaseFailure(localizedText(msg::noPaymentMethodAvailable).toStdString());
        }

        log.debug(QStringLiteral("[购买] 创建订单"));
        overlay().updateStep(PaymentStep::createOrder);
        const payment::ConfirmRecentOrders confirm = waiting.confirmRecentOrders(services.askCancelRecent.function());
        const std::optional<QString> tradeNo = co_await services.createOrder(confirm, period, planId, coupon);
        // No trade number has two meanings. Either an earlier pending order was kept, which ends
        // quietly with an info toast, or the creation failed, which is thrown with the error text
        // from paymentUi.
        if (!tradeNo) {
            const std::optional<QString> error = services.paymentUi->get().errorText;
            if (error == payment::kPendingOrderKept) {
                overlay().hide();
                if (self)
                    services.toast(localizedText(msg::recentPendingOrderKept), ToastKind::info);
                if (self) {
                    // This path returns early and does not reach the reset after the catch, so it
                    // clears the flag itself.
                    self->m_isPurchasing = false;
                    Q_EMIT self->changed();
                }
                co_return;
            }
            throw PurchaseFailure(
                (localizedText(msg::xboardOrderCreationFailed) + QStringLiteral(": ") + error.value_or(QString()))
                    .toStdString());
        }
        log.debug(QStringLiteral("[购买] 订单创建成功: ") + *tradeNo);
        overlay().updateTradeNo(*tradeNo);

        // The server's total replaces the estimate when it can be read. A missing order or total
        // is thrown on purpose, to share the fallback below with a failed read.
        qint64 amount = estimate;
        try {
            const std::optional<boardsdk::OrderModel> order = co_await services.getOrder(*tradeNo);
            if (!order || !order->totalAmount)
                throw std::runtime_error("server order has no total_amount");
            amount = *order->totalAmount;
            log.debug(QStringLiteral("[购买] 服务端实付金额: ") + centsText(amount)
                      + QStringLiteral("(已扣余额/优惠)"));
        } catch (...) {
            amount = estimate;
            log.warning(QStringLiteral("[购买] 取服务端订单失败,退回本地估算: ") + centsText(amount)
                        + QStringLiteral(" (") + humanizeError(std::current_exception()) + QStringLiteral(")"));
        }

        QList<DomainPaymentMethod> methods = services.methods();
        if (methods.isEmpty()) {
            log.warning(QStringLiteral("[购买] 支付方式列表为空，尝试重新加载"));
            co_await services.loadPaymentMethods();
            methods = services.methods();
        }
        log.info(QStringLiteral("[购买] 获取到的支付方式数量: ") + QString::number(methods.size()));
        if (methods.isEmpty()) {
            log.error(QStringLiteral("支付方式列表仍为空"));
            throw PurchaseFailure(localizedText(msg::noPaymentMethodAvailable).toStdString());
        }
        log.info(QStringLiteral("[购买] 支付方式列表:"));
        for (const auto& method : methods)
            log.info(QStringLiteral("  - ") + method.name + QStringLiteral(" (id: ") + QString::number(method.id)
                     + QStringLiteral(")"));

        std::optional<DomainPaymentMethod> method;
        // Nothing is left to pay, yet submitPayment needs a method id, so the first method is
        // taken without asking.
        if (amount <= 0) {
            log.debug(QStringLiteral("[购买] 实付金额为0，自动选择第一个支付方式"));
            method = methods.first();
            waiting.show(*tradeNo);
        } else {
            method = co_await selectPaymentMethod(self, methods, *tradeNo, double(amount) / 100);
        }
        // After a cancelled choice, or with the page gone, nothing is submitted and no error is
        // shown; the order created above is not cancelled here.
        if (method)
            co_await submitPayment(self, services, *tradeNo, *method);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log.error(QStringLiteral("购买流程出错: ") + humanizeError(error));
        // Hidden even when the page is gone, since the overlay belongs to the manager and does not
        // go with the page's model.
        overlay().hide();
        if (self)
            services.toast(humanizeError(error), ToastKind::error);
    }
    // The flag falls once the payment has been handed over, not once it is paid; from there the
    // overlay's polling follows the order.
    if (self) {
        self->m_isPurchasing = false;
        Q_EMIT self->changed();
    }
}

// With a single method there is nothing to ask. Otherwise the overlay is hidden during the choice
// and shown again with the trade number, because hide() dropped the old overlay together with the
// number that polling needs. The amount comes in currency units: 1250 cents arrive as 12.5.
QCoro::Task<std::optional<DomainPaymentMethod>>
PlanPurchaseModel::selectPaymentMethod(QPointer<PlanPurchaseModel> self, QList<DomainPaymentMethod> methods,
                                       QString tradeNo, double amount)
{
    if (methods.size() == 1) {
        if (self)
            self->m_waiting.show(tradeNo);
        co_return methods.first();
    }
    overlay().hide();
    if (!self)
        co_return std::nullopt;
    auto select = self->m_services.selectMethod;
    const FileLogger log = self->m_log;
    std::optional<DomainPaymentMethod> chosen = co_await select(methods, amount);
    if (!chosen) {
        log.debug(QStringLiteral("[支付] 用户取消选择支付方式"));
        co_return std::nullopt;
    }
    if (self)
        self->m_waiting.show(tradeNo);
    co_return chosen;
}

// Builds a log text that leaves out the content of a string. A 40-character text without a host
// gives "QString, 40 chars, host -", and a boolean true gives "bool true".
QString describeCheckoutData(const QVariant& data)
{
    const QString kind = QString::fromLatin1(data.typeName() ? data.typeName() : "null");
    if (data.typeId() != QMetaType::QString)
        return kind + QStringLiteral(" ") + data.toString().left(8);
    const QString text = data.toString();
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString host = url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("-");
    return QStringLiteral("%1, %2 chars, host %3").arg(kind).arg(text.size()).arg(host);
}

// Acts on the checkout result by its type: -1 is a payment from the balance, 0 with text is shown
// as a QR code, and any other type with text is opened as an address. Failures are thrown to
// purchaseSteps, which hides the overlay and shows them.
QCoro::Task<> PlanPurchaseModel::submitPayment(QPointer<PlanPurchaseModel> self, PaymentPageServices services,
                                               QString tradeNo, DomainPaymentMethod method)
{
    const FileLogger log(QStringLiteral("plan_purchase_page"));
    log.debug(QStringLiteral("[支付] 提交支付: ") + tradeNo + QStringLiteral(", 方式: ") + QString::number(method.id));
    overlay().updateStep(PaymentStep::loadingPayment);
    overlay().updateStep(PaymentStep::verifyPayment);
    const std::optional<payment::PaymentCheckoutResult> result
        = co_await services.submitPayment(QString::number(method.id), tradeNo);
    if (!result)
        throw PurchaseFailure("支付未成功（服务端未返回有效结果）");
    if (!self)
        co_return;
    const int type = result->type;
    const QVariant data = result->data;
    // The data is a payment address or QR text that carries the payment
    // session: only its kind, length and host go to the log.
    log.debug(QStringLiteral("[支付] type=") + QString::number(type) + QStringLiteral(", data=")
              + describeCheckoutData(data));
    if (type == -1) {
        // The value has to be a real boolean; the text "true" or the number 1 does not pass.
        if (!(data.typeId() == QMetaType::Bool && data.toBool()))
            throw PurchaseFailure(
                QStringLiteral("支付失败: 余额支付未成功 (data=%1)").arg(data.toString()).toStdString());
        co_await handleBalancePaymentSuccess(self, services, tradeNo);
        co_return;
    }
    const bool text = data.typeId() == QMetaType::QString && !data.toString().isEmpty();
    if (type == 0 && text) {
        // Waiting starts before the QR code opens, so that polling already runs when the user can
        // pay.
        overlay().waitFor(PaymentWaitTarget::qrCode);
        if (self)
            PaymentResultLauncher::instance().launch(self.data(), 0, data);
        co_return;
    }
    if (!text)
        throw PurchaseFailure(QStringLiteral("支付失败: 未获取到有效的支付数据 (type=%1, data=%2)")
                                  .arg(type)
                                  .arg(data.toString())
                                  .toStdString());
    overlay().waitFor(PaymentWaitTarget::paymentPage);
    self->launchPaymentUrl(data.toString(), tradeNo);
}

// The address has to pass the guard, a strict parse and the launcher, in that order. A failure at
// any of them hides the overlay, which also ends the polling the caller has just started.
void PlanPurchaseModel::launchPaymentUrl(const QString& url, const QString& tradeNo)
{
    auto& launcher = PaymentResultLauncher::instance();
    const auto copyAsFallback = [&launcher](const QString& text) {
        try {
            launcher.copyText(text);
        } catch (...) {
            logIgnoredFailure(u"payment");
        }
    };
    if (!PaymentUrlGuard::isSafe(url)) {
        // Nothing of it reaches the clipboard: pasted elsewhere, a script
        // or a local address would run where the guard is not.
        overlay().hide();
        toast(localizedText(msg::openPaymentUnsafeAddress), ToastKind::error);
        return;
    }
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!address.isValid()) {
        overlay().hide();
        toast(localizedText(msg::openPaymentFailed) + QStringLiteral(": ") + humanizeError(address.errorString()),
              ToastKind::error);
        return;
    }
    bool opened = false;
    try {
        opened = launcher.openUrl(address);
    } catch (const std::exception& error) {
        m_log.debug(QStringLiteral("[支付] launchUrl 抛异常: ") + QString::fromUtf8(error.what()));
    }
    if (!opened) {
        copyAsFallback(url);
        overlay().hide();
        toast(localizedText(msg::openPaymentFailed) + QStringLiteral(": ")
                  + localizedText(msg::xboardPaymentLinkCopied),
              ToastKind::error);
        return;
    }
    m_log.debug(QStringLiteral("[支付] 支付页面已在浏览器中打开: ") + tradeNo);
}

// Reads the order up to 8 times, 1 s apart while it stays at status 1, before a balance payment is
// reported. If it is still 1 then, the overlay takes over with its own polling; 3 leads to the
// refresh, the success toast and goHome(); another status ends in the pending toast.
QCoro::Task<> PlanPurchaseModel::handleBalancePaymentSuccess(QPointer<PlanPurchaseModel> self,
                                                             PaymentPageServices services, QString tradeNo)
{
    const FileLogger log(QStringLiteral("plan_purchase_page"));
    log.debug(QStringLiteral("[支付] 余额支付声称成功, 走服务端二次确认: ") + tradeNo);
    Scheduler& scheduler = services.scheduler ? *services.scheduler : Scheduler::system();
    qint64 status = -1;
    try {
        for (int read = 0; read < 8; ++read) {
            const std::optional<boardsdk::OrderModel> order = co_await services.getOrder(tradeNo);
            status = order && order->status ? *order->status : -1;
            if (status != 1)
                break;
            co_await sleepOn(scheduler, 1s);
        }
        log.info(QStringLiteral("[余额支付] 服务端订单状态: ") + QString::number(status));
        if (status == 1) {
            overlay().waitFor(PaymentWaitTarget::activation);
            co_return;
        }
        if (status != 3) {
            overlay().hide();
            if (self)
                services.toast(localizedText(msg::balancePaidButPending), ToastKind::error);
            co_return;
        }
    } catch (...) {
        log.warning(QStringLiteral("[余额支付] 二次确认失败: ") + humanizeError(std::current_exception())
                    + QStringLiteral(" — 仍按客户端响应继续 (保守容错)"));
    }
    overlay().hide();
    try {
        services.refreshAfterPayment();
    } catch (const std::exception& error) {
        log.debug(QStringLiteral("[余额支付] 刷新订阅信息失败: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    services.toast(localizedText(msg::xboardPaymentSuccess), ToastKind::success);
    // The toast gets half a second before the page is left. The page may close in that time, hence
    // the test that follows.
    co_await sleepOn(scheduler, 500ms);
    if (self)
        services.goHome();
}

// The QR dialog is separate from the overlay and has to be closed here. goHome is copied for the
// delayed call, and self tells whether the page still exists after the 500 ms; if not, no
// navigation takes place.
void PlanPurchaseModel::handlePaymentSuccess()
{
    m_log.info(QStringLiteral("[支付成功] 处理支付成功回调"));
    PaymentResultLauncher::instance().closeQrDialog();
    toast(localizedText(msg::xboardPaymentSuccess), ToastKind::success);
    QPointer<PlanPurchaseModel> self(this);
    auto goHome = m_services.goHome;
    Scheduler& scheduler = m_services.scheduler ? *m_services.scheduler : Scheduler::system();
    scheduler.callAfter(500ms, [self, goHome] {
        if (self)
            goHome();
    });
}

} // namespace kestivo
