#pragma once

// The one way the payment pages reach the panel's orders: plan and top-up
// orders after stale unpaid ones are cleared, one checkout at a time, the
// open orders and the payment methods. It holds no state of its own: it
// publishes through the holders below and reports progress and failures in
// the payment pages' shared UI state.

#include "account/models/domain_order.h"
#include "account/models/domain_payment_method.h"
#include "account/providers/state_holder.h"
#include "account/session/user_auth_state.h"
#include "boardsdk/order_api.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/holder_container.h"
#include "common/log/file_logger.h"
#include "common/record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo::payment {

using ::kestivo::from_json;
using ::kestivo::qHash;
using ::kestivo::to_json;

/// The stages a purchase goes through, in order; the waiting overlay shows them.
KESTIVO_ENUM(PaymentStep, cancelingOrders, createOrder, loadingPayment, verifyPayment, waitingPayment, paymentSuccess)

struct PaymentProcessState {
    /// A checkout request is in flight.
    bool isProcessing = false;
    /// The order createOrder made last; cleared when a checkout starts.
    std::optional<QString> tradeNo;
    KESTIVO_VALUE_RECORD(PaymentProcessState, KESTIVO_FIELD(isProcessing), KESTIVO_FIELD(tradeNo))
};

/// What a checkout gave: type -1 paid (data true), 0 the content of a
/// payment QR code, 1 a payment address (data the text).
struct PaymentCheckoutResult {
    int type = -1;
    QVariant data = true;
    QVariantMap toMap() const { return { { QStringLiteral("type"), type }, { QStringLiteral("data"), data } }; }
    friend bool operator==(const PaymentCheckoutResult&, const PaymentCheckoutResult&) = default;
};

/// The error text of the payment UI state when the user kept recent unpaid orders.
inline const QString kPendingOrderKept = QStringLiteral("__pending_order_kept__");

using PendingOrdersHolder = account::StateHolder<QList<account::DomainOrder>>;
using PaymentMethodsHolder = account::StateHolder<QList<account::DomainPaymentMethod>>;
using PaymentProcessHolder = account::StateHolder<PaymentProcessState>;

/// The user's orders that are pending or processing.
inline const Provider<PendingOrdersHolder> pendingOrdersProvider { "pendingOrdersProvider", [](HolderContainer&) {
                                                                      return std::make_shared<PendingOrdersHolder>(
                                                                          QList<account::DomainOrder> {});
                                                                  } };
inline const Provider<PaymentMethodsHolder> paymentMethodsProvider { "paymentMethodsProvider", [](HolderContainer&) {
                                                                        return std::make_shared<PaymentMethodsHolder>(
                                                                            QList<account::DomainPaymentMethod> {});
                                                                    } };
inline const Provider<PaymentProcessHolder> paymentProcessStateProvider {
    "paymentProcessStateProvider",
    [](HolderContainer&) { return std::make_shared<PaymentProcessHolder>(PaymentProcessState {}); }
};
/// The methods the pages offer: the loaded list, unfiltered.
extern const Provider<reactive::Value<QList<account::DomainPaymentMethod>>> boardAvailablePaymentMethodsProvider;

/// Asked with the unpaid orders younger than 24 hours; true cancels them.
using ConfirmRecentOrders = std::function<QCoro::Task<bool>(QList<account::DomainOrder>)>;

/// What the notifier needs of its surroundings; empty members take the
/// process's own (the session's sign-in state, the system clock).
struct BoardPaymentSetup {
    std::shared_ptr<reactive::Value<account::UserAuthState>> signIn;
    Scheduler* scheduler = nullptr;
    /// An error toast.
    // optional: nothing is shown when empty (a notifier made before start-up installs the toast)
    std::function<void(const QString&)> errorToast;
    /// The local time, for the age of unpaid orders.
    // optional: the system clock when empty (tests fix the hour)
    std::function<DateTime()> now;
};

/// Takes effect for a notifier made after the call (start-up installs the toast).
void setBoardPaymentSetup(BoardPaymentSetup setup);

class BoardPaymentNotifier {
public:
    BoardPaymentNotifier(HolderContainer& holders, BoardPaymentSetup setup);
    ~BoardPaymentNotifier();
    BoardPaymentNotifier(const BoardPaymentNotifier&) = delete;
    BoardPaymentNotifier& operator=(const BoardPaymentNotifier&) = delete;

    /// The new order's trade number, or none (the reason is in the payment
    /// UI state, kPendingOrderKept when the user kept recent orders). Never throws.
    QCoro::Task<std::optional<QString>> createOrder(ConfirmRecentOrders confirmRecent, QString period, qint64 planId,
                                                    std::optional<QString> couponCode = std::nullopt,
                                                    std::optional<qint64> depositAmount = std::nullopt);
    /// A top-up of amountCents: period "deposit", plan 0.
    QCoro::Task<std::optional<QString>> createDepositOrder(qint64 amountCents, ConfirmRecentOrders confirmRecent);
    /// The number of orders cancelled; -2 when recent ones were kept; 0 when
    /// signed out. Throws when the order list cannot be read.
    QCoro::Task<int> cancelPendingOrders(ConfirmRecentOrders confirmRecent);
    /// None when ignored (signed out, another checkout in flight). Throws
    /// when the checkout failed and the order is not found paid.
    QCoro::Task<std::optional<PaymentCheckoutResult>> submitPayment(QString methodId, QString tradeNo);
    /// Never throws.
    QCoro::Task<> loadPendingOrders();
    /// A failure leaves the list as it was and is thrown on, its reason
    /// also in the payment UI state: a page that finds no method says why.
    QCoro::Task<> loadPaymentMethods();

    struct PendingSplit {
        /// Pending orders 24 hours old or more.
        QList<account::DomainOrder> stale;
        /// Younger pending orders.
        QList<account::DomainOrder> recent;
    };
    static PendingSplit splitPendingOrdersForAutoCancel(const QList<account::DomainOrder>& orders, const DateTime& now);
    /// Throws for a failed result, with the localized reason.
    static PaymentCheckoutResult mapPaymentResult(const boardsdk::PaymentResultModel& result);
    static account::DomainOrder mapOrder(const boardsdk::OrderModel& order, const DateTime& now);
    static account::DomainPaymentMethod mapPaymentMethod(const boardsdk::PaymentMethodModel& method);
    /// The failure may have happened after the panel received the request.
    static bool looksLikeTransportFailure(const std::exception_ptr& error);

private:
    bool signedIn() const;
    void setUi(bool loading, std::optional<QString> error = std::nullopt);
    void setProcess(PaymentProcessState state);
    QCoro::Task<> loadInitialData();
    void clearPaymentData();
    void toastError(const QString& text) const;
    DateTime now() const;

    HolderContainer& m_holders;
    BoardPaymentSetup m_setup;
    Scheduler& m_scheduler;
    FileLogger m_log { QStringLiteral("board_payment_provider") };
    reactive::Subscription m_signInWatch;
    OwnerToken m_owner;
};

/// The process's notifier; its first read starts the initial load when signed in.
extern const Provider<BoardPaymentNotifier> boardPaymentProvider;

} // namespace kestivo::payment
