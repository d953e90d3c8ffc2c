/*
 * Runs the purchase side of an account: it lists open orders and payment methods, creates and
 * cancels orders and submits payments. Signing in starts the initial load and signing out clears
 * the data. Results go into shared holders (pending orders, payment methods, process state, UI
 * state) that the pages read. Creating an order first deals with pending ones and reloads the list
 * afterwards. Waits are carried with m_owner, and OwnerGone is passed on before the general
 * handlers, because those touch members of the notifier.
 */
#include "payment/board_payment_notifier.h"

#include "account/providers/account_data_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_provider.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/async/neighbour_task.h"
#include "common/exception_text.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"

#include <QElapsedTimer>
#include <QTimer>

#include <stdexcept>

namespace kestivo::payment {

using account::DomainOrder;
using account::DomainPaymentMethod;
using account::OrderStatus;
using account::UIState;

namespace {

// One setup for the process, built on first use. Notifiers take a copy of it when they are
// created.
BoardPaymentSetup& installedSetup()
{
    static BoardPaymentSetup setup;
    return setup;
}

// 86,400,000,000 microseconds. The LL on the first factor makes the whole product 64 bits wide; as
// int it would overflow.
constexpr qint64 kDayMicroseconds = 24LL * 3600 * 1000 * 1000;

QString errorText(const std::exception_ptr& error)
{
    return exceptionText(error);
}

/// Stock XBoard panels know no top-up order: their request check refuses
/// the period "deposit" (422), in a text that names the period and not the
/// reason.
bool refusedTopUp(const QString& period, const std::exception_ptr& error)
{
    // A 422 for another period keeps its own error text.
    if (period != QLatin1String("deposit"))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::ApiException& refused) {
        return refused.code() == 422;
    } catch (...) {
        return false;
    }
}

} // namespace

const Provider<reactive::Value<QList<DomainPaymentMethod>>> boardAvailablePaymentMethodsProvider {
    "boardAvailablePaymentMethodsProvider",
    [](HolderContainer& holders) {
        // The list passes through unchanged; users of this provider get a readable value and not
        // the holder that is written to.
        return reactive::select(holders.get(paymentMethodsProvider).node(),
                                [](const QList<DomainPaymentMethod>& methods) { return methods; });
    }
};

const Provider<BoardPaymentNotifier> boardPaymentProvider { "boardPaymentProvider", [](HolderContainer& holders) {
                                                               return std::make_shared<BoardPaymentNotifier>(
                                                                   holders, installedSetup());
                                                           } };

void setBoardPaymentSetup(BoardPaymentSetup setup)
{
    // Has to run before boardPaymentProvider builds its notifier, since an existing notifier keeps
    // the copy it was given.
    installedSetup() = std::move(setup);
}

BoardPaymentNotifier::BoardPaymentNotifier(HolderContainer& holders, BoardPaymentSetup setup)
    : m_holders(holders)
    , m_setup(std::move(setup))
    , m_scheduler(m_setup.scheduler ? *m_setup.scheduler : Scheduler::system())
{
    // The account's own sign-in state serves when the setup brings none. It must be set before the
    // watch and signedIn() use it.
    if (!m_setup.signIn)
        m_setup.signIn = holders.get(account::boardUserAuthProvider).node();
    // Acts on the change, not on the state: signed out to signed in loads, any signed-out state
    // clears, and an update from signed in to signed in does nothing.
    m_signInWatch = reactive::watch(m_setup.signIn,
                                    [this](const account::UserAuthState& before, const account::UserAuthState& next) {
                                        if (!next.isAuthenticated) {
                                            m_log.info(QStringLiteral("📋 [Payment] 🚪 用户已登出，清空支付数据"));
                                            clearPaymentData();
                                        } else if (!before.isAuthenticated) {
                                            detachTask(loadInitialData());
                                        }
                                    });
    // The watch loads on a change to signed in, so a session that is already signed in at creation
    // needs its own start.
    if (signedIn()) {
        // After creation has finished, never during it.
        QTimer::singleShot(0, [this, watch = m_owner.watch()] {
            // The notifier may be destroyed before the event loop gets here, and then this must
            // not be used.
            if (!watch.gone())
                detachTask(loadInitialData());
        });
    }
}

BoardPaymentNotifier::~BoardPaymentNotifier() = default;

bool BoardPaymentNotifier::signedIn() const
{
    return m_setup.signIn->get().isAuthenticated;
}

void BoardPaymentNotifier::setUi(bool loading, std::optional<QString> error)
{
    // Replaces the whole state, so an earlier error stays only if it is passed again.
    m_holders.get(account::paymentUIStateProvider).setState(UIState { loading, std::move(error), std::nullopt });
}

void BoardPaymentNotifier::setProcess(PaymentProcessState state)
{
    m_holders.get(paymentProcessStateProvider).setState(std::move(state));
}

void BoardPaymentNotifier::toastError(const QString& text) const
{
    // The toast is optional; without one the text is dropped.
    if (m_setup.errorToast)
        m_setup.errorToast(text);
}

DateTime BoardPaymentNotifier::now() const
{
    // A clock from the setup takes precedence, which also decides the age of orders in
    // cancelPendingOrders().
    return m_setup.now ? m_setup.now() : DateTime::now();
}

// Gives the new order number, or none with the reason in the UI state. Errors from the panel and
// from cancelPendingOrders() end here and do not reach the caller; OwnerGone does.
QCoro::Task<std::optional<QString>> BoardPaymentNotifier::createOrder(ConfirmRecentOrders confirmRecent, QString period,
                                                                      qint64 planId, std::optional<QString> couponCode,
                                                                      std::optional<qint64> depositAmount)
{
    if (!signedIn()) {
        setUi(false, localizedText(msg::loginFirst));
        co_return std::nullopt;
    }
    setUi(true);
    std::exception_ptr failure;
    std::optional<QString> made;
    try {
        co_await carryFlow(m_owner, account::ensureSdkReady());
        m_log.info(QStringLiteral("创建订单: planId=%1, period=%2, coupon=%3")
                       .arg(planId)
                       .arg(period, couponCode ? QStringLiteral("set") : QStringLiteral("none")));
        const int cancelled = co_await cancelPendingOrders(confirmRecent);
        // A negative result means the user kept a recent order, so no new one is made. Single
        // cancellations that failed do not stop the flow.
        if (cancelled < 0) {
            setUi(false, kPendingOrderKept);
            co_return std::nullopt;
        }
        const QString tradeNo = co_await carryFlow(
            m_owner, boardsdk::BoardSDK::instance().order().createOrder(planId, period, couponCode, depositAmount));
        // An empty number counts as a failure even though the call raised nothing.
        if (tradeNo.isEmpty()) {
            setUi(false, localizedText(msg::createOrderFailed));
            co_return std::nullopt;
        }
        made = tradeNo;
    } catch (const OwnerGone&) {
        // Must come before the general handler, which would go on to write state through a
        // notifier that is gone.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_log.info(QStringLiteral("创建订单失败: ") + errorText(failure));
        setUi(false, refusedTopUp(period, failure) ? localizedText(msg::topUpNotSupported) : humanizeError(failure));
        co_return std::nullopt;
    }
    // Not processing, but with the new number published, before the list is reloaded.
    setProcess(PaymentProcessState { false, made });
    setUi(false);
    // A failed reload leaves its error in the UI state, yet the order exists and its number is
    // still returned.
    co_await loadPendingOrders();
    m_log.info(QStringLiteral("订单创建成功: tradeNo=") + *made);
    // The pause runs on the notifier's scheduler, so one given in the setup controls it. The
    // caller receives the number after it.
    co_await carryFlow(m_owner, sleepOn(m_scheduler, std::chrono::seconds(1)));
    co_return made;
}

QCoro::Task<std::optional<QString>> BoardPaymentNotifier::createDepositOrder(qint64 amountCents,
                                                                             ConfirmRecentOrders confirmRecent)
{
    // A top-up is an order with plan 0, no coupon and an amount in cents. The word "deposit" is
    // also what refusedTopUp() looks for.
    co_return co_await createOrder(std::move(confirmRecent), QStringLiteral("deposit"), 0, std::nullopt, amountCents);
}

BoardPaymentNotifier::PendingSplit
BoardPaymentNotifier::splitPendingOrdersForAutoCancel(const QList<DomainOrder>& orders, const DateTime& now)
{
    // Orders that are not pending end up in neither list.
    PendingSplit split;
    for (const DomainOrder& order : orders) {
        if (order.status != OrderStatus::pending)
            continue;
        // Exactly 24 hours is already stale, 23 hours 59 minutes is recent. A creation time ahead
        // of the clock gives a negative age and counts as recent.
        const qint64 age = now.microsecondsSinceEpoch() - order.createdAt.microsecondsSinceEpoch();
        (age >= kDayMicroseconds ? split.stale : split.recent).append(order);
    }
    return split;
}

// Gives the number of cancelled orders, 0 when signed out, or -2 when recent orders were kept. A
// failure to read the list is shown and thrown again; a failure of one cancellation is counted.
QCoro::Task<int> BoardPaymentNotifier::cancelPendingOrders(ConfirmRecentOrders confirmRecent)
{
    if (!signedIn()) {
        setUi(false, localizedText(msg::loginFirst));
        co_return 0;
    }
    setUi(true);
    QElapsedTimer stopwatch;
    stopwatch.start();
    int successes = 0;
    int failures = 0;
    qsizetype listed = 0;
    bool kept = false;
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, account::ensureSdkReady());
        auto& orders = boardsdk::BoardSDK::instance().order();
        const QList<boardsdk::OrderModel> models = co_await carryFlow(m_owner, orders.getOrders());
        // One moment serves both mapping and splitting: an order without a creation time is given
        // this one, so its age is 0 and it counts as recent.
        const DateTime at = now();
        QList<DomainOrder> all;
        for (const auto& model : models)
            all.append(mapOrder(model, at));
        PendingSplit split = splitPendingOrdersForAutoCancel(all, at);
        // Stale orders are cancelled without asking; the recent ones join them after a yes.
        QList<DomainOrder> toCancel = split.stale;
        if (!split.recent.isEmpty()) {
            // Without a callback to ask, the recent orders are kept.
            bool cancelRecent = false;
            if (confirmRecent) {
                // A page gone meanwhile confirmed nothing: the recent orders stay.
                const std::optional<bool> answer
                    = co_await carryFlow(m_owner, neighbourResult(confirmRecent(split.recent)));
                cancelRecent = answer.value_or(false);
            }
            if (cancelRecent) {
                toCancel.append(split.recent);
            } else {
                // Keeping the recent orders does not spare the stale ones, which are still
                // cancelled below.
                kept = true;
                m_log.info(
                    QStringLiteral("保留 %1 笔最近的待支付订单(用户可能已付款、回调未到)").arg(split.recent.size()));
            }
        }
        // An order in processing is never put on the cancel list. The user is told, and the
        // cancelling goes on.
        const bool processing = std::any_of(
            all.begin(), all.end(), [](const DomainOrder& order) { return order.status == OrderStatus::processing; });
        if (processing) {
            m_log.warning(QStringLiteral("存在开通中的订单(状态 1)：面板会拒绝新订单，且该订单无法取消"));
            toastError(localizedText(msg::orderActivatingRetryLater));
        }
        listed = toCancel.size();
        bool first = true;
        for (const DomainOrder& order : toCancel) {
            if (order.tradeNo.isEmpty())
                continue;
            // Spaces the requests and does not delay the first: four orders wait three times, 450
            // ms in total.
            if (!first)
                co_await carryFlow(m_owner, sleepOn(m_scheduler, std::chrono::milliseconds(150)));
            first = false;
            std::exception_ptr cancelFailure;
            bool answer = false;
            // A try of its own for each order, so that one failed cancellation does not end the
            // loop.
            try {
                answer = co_await carryFlow(m_owner, orders.cancelOrder(order.tradeNo));
            } catch (const OwnerGone&) {
                throw;
            } catch (...) {
                cancelFailure = std::current_exception();
            }
            if (cancelFailure) {
                ++failures;
                m_log.warning(
                    QStringLiteral("取消订单失败: %1, 错误: %2").arg(order.tradeNo, errorText(cancelFailure)));
            } else if (answer) {
                ++successes;
            } else {
                // An answer of false counts as a failure just like an exception.
                ++failures;
                m_log.warning(QStringLiteral("取消订单返回 false: ") + order.tradeNo);
            }
        }
        setUi(false);
        m_log.info(QStringLiteral("取消订单完成，成功=%1, 失败=%2, 本轮请求数=%3(getOrders+cancel×%4), 耗时=%5ms")
                       .arg(successes)
                       .arg(failures)
                       .arg(listed + 1)
                       .arg(listed)
                       .arg(stopwatch.elapsed()));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_log.warning(QStringLiteral("取消订单失败(耗时=%1ms): %2").arg(stopwatch.elapsed()).arg(errorText(failure)));
        setUi(false, humanizeError(failure));
        std::rethrow_exception(failure);
    }
    // Partial failure is a toast, not an exception: with three orders listed and one failed, it
    // names 1 and 3 and the result is 2.
    if (failures > 0)
        toastError(appLocalizations().cancelOrdersPartialFailed(failures, int(listed)));
    // -2 takes the place of the count, even when stale orders were cancelled in the same run.
    co_return kept ? -2 : successes;
}

// Decides whether submitPayment() reads the order again after an error. A match by mistake costs
// one extra read, because the payment counts as made only if the order's status says so.
bool BoardPaymentNotifier::looksLikeTransportFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const boardsdk::NetworkException&) {
        return true;
    } catch (...) {
        // Not a network failure by type: the text below decides.
    }
    // Lowered because the marks below are in lower case.
    const QString text = errorText(error).toLower();
    for (const char* mark :
         { "timeout", "timed out", "connection reset", "connection closed", "socketexception", "network" }) {
        if (text.contains(QLatin1String(mark)))
            return true;
    }
    return false;
}

// Turns the panel's three kinds of answer into one form: done gives type -1 with true, an address
// gives type 0 for "qrcode" and 1 otherwise, also when no method is named, and a refusal throws.
PaymentCheckoutResult BoardPaymentNotifier::mapPaymentResult(const boardsdk::PaymentResultModel& result)
{
    return result.when(
        [](auto&&...) {
            return PaymentCheckoutResult { -1, true };
        },
        [](const QString& url, const std::optional<QString>& method, const auto&) {
            return PaymentCheckoutResult { method == QStringLiteral("qrcode") ? 0 : 1, url };
        },
        [](const QString& message, const auto&, const auto&) -> PaymentCheckoutResult {
            const QString reason = message.isEmpty() ? localizedText(msg::paymentRejectedNoReason)
                                                     : appLocalizations().paymentFailedReason(message);
            // As an exception, a refusal takes the same path in submitPayment() as a failed
            // request.
            throw std::runtime_error(reason.toStdString());
        });
}

// Gives the checkout result, or none when signed out or when another payment is in progress. Other
// failures are put into the UI state and thrown again, except where a second look at the order
// shows it as paid.
QCoro::Task<std::optional<PaymentCheckoutResult>> BoardPaymentNotifier::submitPayment(QString methodId, QString tradeNo)
{
    if (!signedIn()) {
        setUi(false, localizedText(msg::loginFirst));
        co_return std::nullopt;
    }
    // Tested and set in one step, before any wait: a second press sends nothing.
    if (m_holders.get(paymentProcessStateProvider).state().isProcessing) {
        m_log.warning(QStringLiteral("提交支付: 已有 checkout 在飞,忽略重复提交 tradeNo=") + tradeNo);
        co_return std::nullopt;
    }
    // From here on the flag blocks further submissions, so both the answer and the failure path
    // have to reset it.
    setProcess(PaymentProcessState { true, std::nullopt });
    std::exception_ptr failure;
    std::optional<PaymentCheckoutResult> mapped;
    try {
        co_await carryFlow(m_owner, account::ensureSdkReady());
        m_log.info(QStringLiteral("提交支付: tradeNo=%1, method=%2").arg(tradeNo, methodId));
        const boardsdk::PaymentResultModel result
            = co_await carryFlow(m_owner, boardsdk::BoardSDK::instance().order().checkoutOrder(tradeNo, methodId));
        // Reset before the answer is mapped, since mapPaymentResult() may throw.
        setProcess(PaymentProcessState {});
        mapped = mapPaymentResult(result);
        co_await loadPendingOrders();
        m_log.info(QStringLiteral("支付提交成功，type=%1").arg(mapped->type));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // co_await is not allowed inside a catch block, so the exception is kept and handled
        // below, where the order can be read again.
        failure = std::current_exception();
    }
    if (!failure)
        co_return mapped;
    m_log.info(QStringLiteral("支付提交失败: ") + errorText(failure));
    setProcess(PaymentProcessState {});
    if (looksLikeTransportFailure(failure)) {
        // The panel may have taken the payment before the answer was lost.
        std::exception_ptr reread;
        qint64 status = -1;
        try {
            const auto order = co_await carryFlow(m_owner, boardsdk::BoardSDK::instance().order().getOrder(tradeNo));
            // A missing order or a missing status stays -1, which is not taken as paid.
            status = order && order->status ? *order->status : -1;
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            reread = std::current_exception();
        }
        if (reread) {
            m_log.info(QStringLiteral("超时后回查订单状态失败: ") + errorText(reread));
        } else if (status == 1 || status == 3) {
            m_log.warning(
                QStringLiteral("支付提交超时但订单已是状态 %1,按已支付处理 tradeNo=%2").arg(status).arg(tradeNo));
            co_await loadPendingOrders();
            co_return PaymentCheckoutResult { -1, true };
        }
    }
    // Reports the original failure, not that of the second read.
    setUi(false, humanizeError(failure));
    std::rethrow_exception(failure);
}

// Fills absent fields with neutral values: empty texts, 0 for plan and amount, status code 0, and
// the given moment as creation time.
DomainOrder BoardPaymentNotifier::mapOrder(const boardsdk::OrderModel& order, const DateTime& now)
{
    DomainOrder out;
    out.tradeNo = order.tradeNo.value_or(QString());
    out.planId = order.planId.value_or(0);
    out.period = order.period.value_or(QString());
    out.totalAmount = order.totalAmount.value_or(0);
    out.status = account::OrderStatusX::fromCode(order.status.value_or(0));
    if (order.orderPlan)
        out.planName = order.orderPlan->name;
    out.createdAt = order.createdAt.value_or(now);
    // Without a payment id the metadata is an empty object, not null.
    out.metadata = order.paymentId ? Json { { "payment_id", *order.paymentId } } : Json::object();
    return out;
}

DomainPaymentMethod BoardPaymentNotifier::mapPaymentMethod(const boardsdk::PaymentMethodModel& method)
{
    DomainPaymentMethod out;
    bool ok = false;
    const qint64 id = method.id.toLongLong(&ok);
    // An id that is not a number becomes 0.
    out.id = ok ? id : 0;
    out.name = method.name;
    out.iconUrl = method.icon;
    out.feePercentage = method.handlingFeePercent;
    out.isAvailable = method.isAvailable;
    out.description = method.description;
    // The client model keeps the bounds in cents; the pages compare yuan.
    if (method.minAmount)
        out.minAmount = double(*method.minAmount) / 100;
    // 12345 cents become 123.45. An absent bound leaves the field at its default.
    if (method.maxAmount)
        out.maxAmount = double(*method.maxAmount) / 100;
    out.config = method.config && method.config->is_object() ? *method.config : Json::object();
    // The fixed fee is not divided like the bounds: it stays in cents, as its key says.
    out.metadata = Json { { "handling_fee_fixed_cents", double(method.handlingFeeFixed) } };
    return out;
}

// Publishes the pending and processing orders, in the panel's order. A failure is shown and
// empties the list but is not thrown, so callers such as createOrder() carry on after it.
QCoro::Task<> BoardPaymentNotifier::loadPendingOrders()
{
    if (!signedIn()) {
        m_holders.get(pendingOrdersProvider).setState({});
        co_return;
    }
    setUi(true);
    // The initial load runs detached: the notifier may be gone when it resumes.
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, account::ensureSdkReady());
        m_log.info(QStringLiteral("加载待支付订单..."));
        const QList<boardsdk::OrderModel> models
            = co_await carryFlow(m_owner, boardsdk::BoardSDK::instance().order().getOrders());
        const DateTime at = now();
        QList<DomainOrder> open;
        for (const auto& model : models) {
            DomainOrder order = mapOrder(model, at);
            if (order.status == OrderStatus::pending || order.status == OrderStatus::processing)
                open.append(std::move(order));
        }
        // Taken before the list is moved into the holder, as the log line needs it afterwards.
        const qsizetype count = open.size();
        m_holders.get(pendingOrdersProvider).setState(std::move(open));
        setUi(false);
        m_log.info(QStringLiteral("待支付订单加载成功，共 %1 个").arg(count));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_log.info(QStringLiteral("加载待支付订单失败: ") + errorText(failure));
        setUi(false, humanizeError(failure));
        // Without this, orders from an earlier load would remain on display next to the error.
        m_holders.get(pendingOrdersProvider).setState({});
    }
}

// Unlike loadPendingOrders(), a failure here leaves the published methods as they were and is
// thrown again for the caller.
QCoro::Task<> BoardPaymentNotifier::loadPaymentMethods()
{
    m_log.info(QStringLiteral("📋 [Payment] 开始加载支付方式... 已登录=%1")
                   .arg(signedIn() ? QStringLiteral("true") : QStringLiteral("false")));
    if (!signedIn()) {
        m_log.warning(QStringLiteral("📋 [Payment] 未登录，不加载支付方式"));
        m_holders.get(paymentMethodsProvider).setState({});
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, account::ensureSdkReady());
        // A fresh request every time: a method the panel turned off since must go.
        auto read = m_holders.use(account::getPaymentMethodsProvider);
        read->invalidate();
        const QList<boardsdk::PaymentMethodModel> models = co_await carryFlow(m_owner, read->future());
        m_log.info(QStringLiteral("📋 [Payment] 面板返回 %1 个支付方式").arg(models.size()));
        QList<DomainPaymentMethod> methods;
        for (const auto& model : models) {
            m_log.info(
                QStringLiteral("📋 [Payment]   %1 (id=%2, payment=%3)").arg(model.name, model.id, model.paymentMethod));
            methods.append(mapPaymentMethod(model));
        }
        m_log.info(QStringLiteral("📋 [Payment] 已发布 %1 个支付方式").arg(methods.size()));
        m_holders.get(paymentMethodsProvider).setState(std::move(methods));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_log.error(QStringLiteral("📋 [Payment] 加载支付方式失败"), LogError::fromExceptionPtr(failure));
        setUi(false, humanizeError(failure));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> BoardPaymentNotifier::loadInitialData()
{
    if (!signedIn()) {
        m_log.warning(QStringLiteral("📋 [Payment] 未登录，跳过初始加载"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Both loads start at once, since a QCoro task runs up to its first wait when called.
        // Awaiting each call directly would make the second wait for the first.
        auto orders = loadPendingOrders();
        auto methods = loadPaymentMethods();
        co_await orders;
        co_await methods;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Callers detach this task, so the failure is logged here and goes no further. It comes from
    // the payment methods, because the order load handles its own.
    if (failure)
        m_log.error(QStringLiteral("📋 [Payment] 初始加载失败"), LogError::fromExceptionPtr(failure));
}

// Also resets the process state, so that a submission cut short by signing out does not block the
// next session.
void BoardPaymentNotifier::clearPaymentData()
{
    m_holders.get(pendingOrdersProvider).setState({});
    m_holders.get(paymentMethodsProvider).setState({});
    setProcess(PaymentProcessState {});
}

} // namespace kestivo::payment
