/*
 * Presents one payment's progress to QML and polls its order until it is settled.
 * PaymentWaitingManager shows at most one PaymentWaitingOverlayState and wraps the page's
 * callbacks so that the overlay is hidden before they run. Entering the waiting stage with a trade
 * number starts a run: a check at once, then a one-shot timer that re-arms itself and hands over
 * to endRun() when the window has passed. Checks are static coroutines on a QPointer, because the
 * overlay can be deleted while a read is pending. m_checking lets one check through at a time, and
 * m_disposed keeps late results away from toasts and callbacks.
 */
#include "payment_waiting_manager.h"

#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/exception_text.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "ui/dialog_service.h"
#include "ui/zuvi_toast.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace kestivo {

using payment::PaymentStep;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollEvery = 3s;
constexpr auto kPollWindow = std::chrono::minutes(30);
const QUrl kCancelDialog(QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/PaymentCancelConfirmDialog.qml"));

// tradeNo is taken by value because a reference could dangle once the coroutine suspends. An order
// without a status reads as 0, while a missing order gives none, which checkPaymentStatus turns
// into -1 to tell the two apart.
QCoro::Task<std::optional<qint64>> readFromPanel(QString tradeNo)
{
    co_await account::ensureSdkReadyFromWidget();
    const auto order = co_await boardsdk::BoardSDK::instance().order().getOrder(tradeNo);
    if (!order)
        co_return std::nullopt;
    co_return order->status.value_or(0);
}

QCoro::Task<> cancelOnPanel(QString tradeNo)
{
    co_await account::ensureSdkReadyFromWidget();
    co_await boardsdk::BoardSDK::instance().order().cancelOrder(tradeNo);
}

QCoro::Task<std::optional<bool>> askCancel()
{
    const std::optional<QVariant> answer
        = co_await DialogService::instance()->showCommonDialog(kCancelDialog, new PaymentCancelConfirmModel());
    // A missing answer and one without a value both count as dismissed, so that toBool() does not
    // turn them into a "keep".
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toBool();
}

// Fills the gaps so that the overlay can call these members without testing them.
// refreshAfterPayment stays as given, possibly empty, which is why checkPaymentStatus tests it
// before the call.
PaymentWaitingDeps withDefaults(PaymentWaitingDeps deps)
{
    if (!deps.scheduler)
        deps.scheduler = &Scheduler::system();
    if (!deps.readOrderStatus)
        deps.readOrderStatus = readFromPanel;
    if (!deps.cancelOrder)
        deps.cancelOrder = cancelOnPanel;
    if (!deps.confirmCancel)
        deps.confirmCancel = askCancel;
    if (!deps.toast)
        deps.toast = [](const QString& text, ToastKind kind) { ZuviToast::show(text, kind); };
    return deps;
}

} // namespace

QString PaymentCancelConfirmModel::title() const
{
    return localizedText(msg::confirmCancelOrder);
}
QString PaymentCancelConfirmModel::warning() const
{
    return localizedText(msg::cancelOrderWarning);
}

// The scheduler must not be null here, which withDefaults ensures for the manager's deps.
// m_scheduler is bound through the overlay's own copy, so m_deps has to stay declared before it.
PaymentWaitingOverlayState::PaymentWaitingOverlayState(const PaymentWaitingDeps& deps, std::optional<QString> tradeNo,
                                                       std::function<void()> onClose,
                                                       std::function<void()> onPaymentSuccess, QObject* parent)
    : QObject(parent)
    , m_deps(deps)
    , m_scheduler(*m_deps.scheduler)
    , m_tradeNo(std::move(tradeNo))
    , m_onClose(std::move(onClose))
    , m_onPaymentSuccess(std::move(onPaymentSuccess))
{
    // Under a plain QCoreApplication the cast gives null and no resume check is wired.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationResumed();
        });
    }
}

PaymentWaitingOverlayState::~PaymentWaitingOverlayState()
{
    stopTimer();
}

QString PaymentWaitingOverlayState::title() const
{
    switch (m_step) {
    case PaymentStep::cancelingOrders:
        return localizedText(msg::cleanOldOrders);
    case PaymentStep::createOrder:
        return localizedText(msg::xboardCreatingOrder);
    case PaymentStep::loadingPayment:
        return localizedText(msg::xboardLoadingPaymentPage);
    case PaymentStep::verifyPayment:
        return localizedText(msg::xboardPaymentMethodVerified);
    case PaymentStep::waitingPayment:
        return localizedText(msg::xboardWaitingPaymentCompletion);
    case PaymentStep::paymentSuccess:
        return localizedText(msg::xboardPaymentSuccess);
    }
    return {};
}

QString PaymentWaitingOverlayState::description() const
{
    switch (m_step) {
    case PaymentStep::cancelingOrders:
        return localizedText(msg::cleaningPendingOrders);
    case PaymentStep::createOrder:
        return localizedText(msg::xboardCreatingOrderPleaseWait);
    case PaymentStep::loadingPayment:
        return localizedText(msg::xboardPreparingPaymentPage);
    case PaymentStep::verifyPayment:
        return localizedText(msg::xboardPaymentMethodVerifiedPreparing);
    case PaymentStep::waitingPayment:
        switch (m_waitTarget) {
        case PaymentWaitTarget::paymentPage:
            return localizedText(msg::paymentPageOpenedNotice);
        case PaymentWaitTarget::qrCode:
            return localizedText(msg::paymentQrShownNotice);
        case PaymentWaitTarget::activation:
            return localizedText(msg::paymentReceivedActivating);
        }
        break;
    case PaymentStep::paymentSuccess:
        return localizedText(msg::xboardCongratulationsSubscriptionActivated);
    }
    return {};
}

QString PaymentWaitingOverlayState::icon() const
{
    switch (m_step) {
    case PaymentStep::cancelingOrders:
        return QStringLiteral("clear_all");
    case PaymentStep::createOrder:
        return QStringLiteral("receipt");
    case PaymentStep::loadingPayment:
        return QStringLiteral("payment");
    case PaymentStep::verifyPayment:
        return QStringLiteral("verified_user");
    case PaymentStep::waitingPayment:
        return QStringLiteral("schedule");
    case PaymentStep::paymentSuccess:
        return QStringLiteral("check_circle");
    }
    return {};
}

QColor PaymentWaitingOverlayState::stepColor() const
{
    switch (m_step) {
    case PaymentStep::cancelingOrders:
        return QColor(0x9E, 0x9E, 0x9E);
    case PaymentStep::createOrder:
        return QColor(0xFF, 0x98, 0x00);
    case PaymentStep::loadingPayment:
        return QColor();
    case PaymentStep::verifyPayment:
    case PaymentStep::paymentSuccess:
        return QColor(0x4C, 0xAF, 0x50);
    case PaymentStep::waitingPayment:
        return QColor(0x9C, 0x27, 0xB0);
    }
    return {};
}

// The step is stored before changed() goes out, so that bindings read the new texts. Without a
// trade number the waiting stage is shown but no order is read.
void PaymentWaitingOverlayState::updateStep(PaymentStep step)
{
    if (!shown())
        return;
    m_step = step;
    Q_EMIT changed();
    // Entering the waiting stage again starts a new 30-minute window.
    if (step == PaymentStep::waitingPayment && m_tradeNo)
        startPolling();
}

void PaymentWaitingOverlayState::waitFor(PaymentWaitTarget target)
{
    if (!shown())
        return;
    // The target goes first, since updateStep emits changed() and description() reads it then.
    m_waitTarget = target;
    updateStep(PaymentStep::waitingPayment);
}

void PaymentWaitingOverlayState::setTradeNo(const QString& tradeNo)
{
    m_tradeNo = tradeNo;
    Q_EMIT changed();
}

// From here on shown() is false, and pending coroutines skip their toasts and callbacks when they
// resume. The object itself lives until the deleteLater() in hide() takes effect.
void PaymentWaitingOverlayState::dispose()
{
    m_disposed = true;
    stopTimer();
}

void PaymentWaitingOverlayState::stopTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
}

// Needs m_tradeNo, which updateStep has checked. The old timer is cancelled first so that two runs
// do not tick side by side, and the start time is renewed for the window scheduleTick measures.
void PaymentWaitingOverlayState::startPolling()
{
    m_log.info(QStringLiteral("[PaymentWaiting] 开始定时检测支付状态，订单号: ") + *m_tradeNo);
    stopTimer();
    m_pollStartedAt = m_scheduler.now();
    detachTask(checkPaymentStatus(this, false));
    scheduleTick();
}

void PaymentWaitingOverlayState::scheduleTick()
{
    QPointer<PaymentWaitingOverlayState> self(this);
    m_timer = m_scheduler.callAfter(kPollEvery, [self] {
        if (!self || !self->shown())
            return;
        // The end of the window is inclusive: with ticks exactly on time, the 600th at 1800 s
        // still reads the order and the 601st at 1803 s ends the run.
        const bool inWindow = !self->m_pollStartedAt || self->m_scheduler.now() - *self->m_pollStartedAt <= kPollWindow;
        if (inWindow) {
            // Arming comes before the check, so that a check which settles the order at once can
            // still cancel the next tick through stopTimer.
            self->scheduleTick();
            detachTask(checkPaymentStatus(self, false));
        } else {
            detachTask(endRun(self));
        }
    });
}

QCoro::Task<> PaymentWaitingOverlayState::endRun(QPointer<PaymentWaitingOverlayState> self)
{
    self->m_log.warning(QStringLiteral("[PaymentWaiting] 轮询 30min 仍未确认, 停止"));
    self->stopTimer();
    // Up to 25 waits of 200 ms, 5 s in all, for a check under way. Without them m_checking would
    // turn the last read below away, as it still does when that check takes longer.
    for (int i = 0; i < 25 && self && self->m_checking; ++i)
        co_await sleepOn(self->m_scheduler, 200ms);
    if (!self || !self->shown())
        co_return;
    // An empty m_lastStatus also differs from 3, so a run that got no answer has this last read
    // too.
    if (self->m_lastStatus != 3)
        co_await checkPaymentStatus(self, false);
    // The last read may have completed or closed the overlay itself; no second toast or callback
    // may follow.
    if (!self || !self->shown() || self->m_lastStatus == 3)
        co_return;
    self->m_deps.toast(
        localizedText(self->m_lastStatus == 1 ? msg::paymentReceivedActivating : msg::orderNotPaidCheckLater),
        ToastKind::info);
    if (self->m_onClose)
        self->m_onClose();
}

// manual marks a check the user started, m_manualCheckPending a press that met a check under way.
// Two presses during one automatic check still give one toast, since the flag is cleared here.
void PaymentWaitingOverlayState::notifyIfManual(bool manual, TextKey key)
{
    if (!manual && !m_manualCheckPending)
        return;
    m_manualCheckPending = false;
    if (shown())
        m_deps.toast(localizedText(key), ToastKind::info);
}

// Reads the order once and acts on its status: 0 and 1 keep waiting, 3 completes, -1 (no such
// order) and a failed read leave the run going, and any other code closes the overlay.
QCoro::Task<> PaymentWaitingOverlayState::checkPaymentStatus(QPointer<PaymentWaitingOverlayState> self, bool manual)
{
    if (!self || !self->shown() || !self->m_tradeNo) {
        if (self)
            self->stopTimer();
        co_return;
    }
    if (self->m_checking) {
        // A press during an automatic check is answered by that check.
        if (manual)
            self->m_manualCheckPending = true;
        co_return;
    }
    self->m_checking = true;
    if (manual) {
        self->m_manualChecking = true;
        Q_EMIT self->changed();
    }
    // What is used across the await is copied out of the overlay. That includes the function: a
    // lambda coroutine keeps using captures stored in the function object, which would go with the
    // overlay.
    const QString tradeNo = *self->m_tradeNo;
    FileLogger log = self->m_log;
    log.info(QStringLiteral("[PaymentWaiting] ===== 开始检测支付状态 ====="));
    log.info(QStringLiteral("[PaymentWaiting] 订单号: ") + tradeNo);
    std::optional<qint64> status;
    std::exception_ptr failure;
    auto read = self->m_deps.readOrderStatus;
    try {
        status = co_await read(tradeNo);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer has to be tested again after the await. An overlay merely disposed goes on, so
    // that a completed order still triggers the refresh below.
    if (!self)
        co_return;
    if (failure) {
        log.info(QStringLiteral("[PaymentWaiting] 检测支付状态异常: ") + exceptionText(failure));
        self->notifyIfManual(manual, msg::paymentNotDetectedYet);
    } else {
        const qint64 code = status.value_or(-1);
        log.info(QStringLiteral("[PaymentWaiting] API 调用完成，订单状态: %1").arg(code));
        if (code == 0 || code == 1) {
            self->m_lastStatus = code;
            log.info(QStringLiteral("[PaymentWaiting] 尚未支付完成，继续等待"));
            // Paid, being activated: from now on the overlay says so, without
            // waiting for "I've Paid".
            if (code == 1 && self->m_waitTarget != PaymentWaitTarget::activation) {
                self->m_waitTarget = PaymentWaitTarget::activation;
                Q_EMIT self->changed();
            }
            self->notifyIfManual(manual, code == 0 ? msg::paymentNotDetectedYet : msg::paymentReceivedActivating);
        } else if (code == 3) {
            log.info(QStringLiteral("[PaymentWaiting] ===== 检测到支付成功！状态: %1 =====").arg(code));
            self->stopTimer();
            self->m_lastStatus = 3;
            if (self->m_deps.refreshAfterPayment) {
                try {
                    self->m_deps.refreshAfterPayment();
                } catch (const std::exception& error) {
                    log.info(QStringLiteral("[PaymentWaiting] 成功后刷新订阅失败: ") + QString::fromUtf8(error.what()));
                }
            }
            if (self->shown()) {
                self->m_step = PaymentStep::paymentSuccess;
                Q_EMIT self->changed();
                // Both flags are cleared before the callback, because the callback hides and
                // disposes this overlay; the coroutine then returns without touching it again.
                self->m_checking = false;
                self->m_manualChecking = false;
                if (self->m_onPaymentSuccess)
                    self->m_onPaymentSuccess();
                co_return;
            }
        } else if (code == -1) {
            log.info(QStringLiteral("[PaymentWaiting] 获取订单状态失败：订单不存在"));
            self->notifyIfManual(manual, msg::paymentNotDetectedYet);
        } else {
            log.info(QStringLiteral("[PaymentWaiting] 支付视为失败/结束，状态: %1").arg(code));
            self->stopTimer();
            if (self->shown()) {
                self->m_checking = false;
                self->m_manualChecking = false;
                if (self->m_onClose)
                    self->m_onClose();
                co_return;
            }
        }
    }
    if (!self)
        co_return;
    self->m_checking = false;
    if (self->m_manualChecking) {
        self->m_manualChecking = false;
        if (self->shown())
            Q_EMIT self->changed();
    }
}

void PaymentWaitingOverlayState::applicationResumed()
{
    if (!shown())
        return;
    m_log.info(QStringLiteral("[PaymentWaiting] 应用回到前台，立即检测支付状态"));
    if (m_step == PaymentStep::waitingPayment && m_tradeNo)
        detachTask(checkPaymentStatus(this, false));
}

void PaymentWaitingOverlayState::iHavePaid()
{
    detachTask(checkPaymentStatus(this, true));
}

void PaymentWaitingOverlayState::confirmSuccess()
{
    if (shown() && m_onPaymentSuccess)
        m_onPaymentSuccess();
}

void PaymentWaitingOverlayState::cancelOrder()
{
    detachTask(confirmCancelOrder(this));
}

// Polling goes on while the question is open. If the order completes meanwhile, the overlay is
// disposed and the cancellation is skipped even on a yes.
QCoro::Task<> PaymentWaitingOverlayState::confirmCancelOrder(QPointer<PaymentWaitingOverlayState> self)
{
    auto ask = self->m_deps.confirmCancel;
    const std::optional<bool> answer = co_await ask();
    if (!self || !self->shown() || answer != true)
        co_return;
    if (self->m_tradeNo) {
        const QString tradeNo = *self->m_tradeNo;
        FileLogger log = self->m_log;
        auto cancel = self->m_deps.cancelOrder;
        std::exception_ptr failure;
        try {
            co_await cancel(tradeNo);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log.info(QStringLiteral("[PaymentWaiting] 取消订单失败: ") + exceptionText(failure));
        else
            log.info(QStringLiteral("[PaymentWaiting] 订单已取消: ") + tradeNo);
    }
    if (self && self->shown() && self->m_onClose)
        self->m_onClose();
}

PaymentWaitingManager::PaymentWaitingManager()
    : m_deps(withDefaults({}))
{ }

// One instance for C++ and QML, made on first use and not deleted. create() hands this same object
// to the QML engine, and CppOwnership keeps the engine from deleting it.
PaymentWaitingManager* PaymentWaitingManager::instance()
{
    static PaymentWaitingManager* manager = [] {
        auto* made = new PaymentWaitingManager();
        QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
        return made;
    }();
    return manager;
}

PaymentWaitingManager* PaymentWaitingManager::create(QQmlEngine*, QJSEngine*)
{
    return instance();
}

// Applies from the next show(); an overlay on screen keeps the copy it was made with.
void PaymentWaitingManager::setDeps(PaymentWaitingDeps deps)
{
    m_deps = withDefaults(std::move(deps));
}

// hide() has to come first because it clears the callbacks stored below. The overlay gets wrappers
// instead of the page's callbacks, so that its end passes through closeWrapper or successWrapper.
void PaymentWaitingManager::show(std::function<void()> onClose, std::function<void()> onPaymentSuccess,
                                 std::optional<QString> tradeNo)
{
    hide();
    // A step set while no overlay was shown belongs to an earlier run.
    m_pendingStep.reset();
    m_onClose = std::move(onClose);
    m_onPaymentSuccess = std::move(onPaymentSuccess);
    m_overlay = new PaymentWaitingOverlayState(
        m_deps, std::move(tradeNo), [this] { closeWrapper(); }, [this] { successWrapper(); }, this);
    QQmlEngine::setObjectOwnership(m_overlay, QQmlEngine::CppOwnership);
    Q_EMIT overlayChanged();
}

// The overlay is disposed and m_overlay cleared before the signal, so that listeners find none.
// Deletion is deferred because hide() can be reached from the overlay's own callback, and deleting
// it there would destroy the function being run.
void PaymentWaitingManager::hide()
{
    if (!m_overlay)
        return;
    PaymentWaitingOverlayState* gone = m_overlay;
    gone->dispose();
    m_overlay = nullptr;
    m_onClose = nullptr;
    m_onPaymentSuccess = nullptr;
    Q_EMIT overlayChanged();
    gone->deleteLater();
}

void PaymentWaitingManager::updateStep(PaymentStep step)
{
    if (m_overlay)
        m_overlay->updateStep(step);
    else
        m_pendingStep = step;
}

void PaymentWaitingManager::waitFor(PaymentWaitTarget target)
{
    if (m_overlay)
        m_overlay->waitFor(target);
    else
        m_pendingStep = PaymentStep::waitingPayment;
}

void PaymentWaitingManager::updateTradeNo(const QString& tradeNo)
{
    if (m_overlay)
        m_overlay->setTradeNo(tradeNo);
}

// The callback is taken out before hide(), which would drop it, and runs afterwards, so that a new
// overlay it shows is not hidden again.
void PaymentWaitingManager::closeWrapper()
{
    auto callback = std::exchange(m_onClose, nullptr);
    hide();
    if (callback)
        callback();
}

void PaymentWaitingManager::successWrapper()
{
    auto callback = std::exchange(m_onPaymentSuccess, nullptr);
    hide();
    if (callback)
        callback();
}

} // namespace kestivo
