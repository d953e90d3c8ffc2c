/*
 * Drives the order page model through cancelling, paying and loading, then draws the page in two
 * themes and two languages. The fixture builds the model's dependencies from callbacks that record
 * calls and return answers a test can change at any time, and order lists are pushed by hand
 * through one shared reactive node. A test sets the answers, awaits a model step or starts it and
 * lets the event loop settle, then compares recorded requests, toasts, invalidations and overlay
 * state. The waiting manager, payment launcher, localization and theme are process-wide, so SetUp
 * installs test callbacks and TearDown drops the waiting dependencies and restores English and the
 * light theme.
 */
#include "common/async/completer.h"
#include "common/humanize_error.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"
#include "views/payment_page_services_fixture.h"
#include "views/usercentre/order_page_model.h"
#include "views/views_state_fixture.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Drives the list the page observes. Nothing is loaded here: a test plays each stage of a read by
// setting the node, and an invalidation is only counted.
struct FakeOrders {
    // Shared with every model built from deps(), so a later set() reaches models that already
    // exist.
    std::shared_ptr<reactive::Source<AsyncValue<OrderList>>> node = reactive::Source<AsyncValue<OrderList>>::make();
    int invalidations = 0;

    void loading() { node->set(AsyncValue<OrderList> {}); }
    void value(const OrderList& list) { node->set(AsyncValue<OrderList> { false, list, nullptr }); }
    // The value is left empty beside the error, so a list still shown after a failure must have
    // been kept by the model itself.
    void fail(const char* text)
    {
        node->set(AsyncValue<OrderList> { false, std::nullopt, std::make_exception_ptr(std::runtime_error(text)) });
    }
};

// Amounts are in cents: 1999 is expected on the page as "¥ 19.99".
boardsdk::OrderModel order(qint64 status, const char* tradeNo, const char* plan, const char* period, qint64 cents)
{
    boardsdk::OrderModel model;
    model.status = status;
    model.tradeNo = QString::fromLatin1(tradeNo);
    model.orderPlan = boardsdk::OrderPlanModel { 1, QString::fromUtf8(plan), std::nullopt, std::nullopt };
    model.period = QString::fromLatin1(period);
    model.totalAmount = cents;
    // Built in local time so that the expected text "2024-05-01 09:05" is the same in whatever
    // time zone the test runs.
    model.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(9, 5), Qt::LocalTime));
    return model;
}

// Tests rely on the positions. Index 0 is the unpaid order (status 0) that is paid and cancelled;
// index 2 has no plan name and the period "deposit", which gives the title "Top up"; index 3 has
// no trade number and a zero total and must offer no action.
OrderList sampleOrders()
{
    return { order(0, "2024050109050012345678", "Pro 专业版 with a name long enough to be cut", "month_price", 1999),
             order(3, "2024040100000000000001", "Basic", "year_price", 12000),
             order(2, "2024030100000000000002", "", "deposit", 5000), order(7, "", "Reset", "reset_price", 0) };
}

account::DomainPaymentMethod method(qint64 id)
{
    account::DomainPaymentMethod m;
    m.id = id;
    m.name = QStringLiteral("Method %1").arg(id);
    m.isAvailable = true;
    return m;
}

/// The payment notifier, the method selector and the account as "Go to Pay"
/// reaches them; a checkout waits for the test when `holdCheckout` is set.
struct PaymentDouble {
    // With three methods on offer and none matching the order, the selector has to be asked; a
    // single one is taken without asking.
    QList<account::DomainPaymentMethod> methods { method(1), method(2), method(3) };
    int methodLoads = 0;
    bool loadThrows = false;
    // The selector's answer; empty means it was dismissed.
    std::optional<account::DomainPaymentMethod> chosen;
    QList<std::pair<int, double>> asked; // methods offered, amount
    QStringList checkouts; // "method@trade"
    // Type -1 is a payment settled at once, while type 1 carries an address to open in the
    // browser. The default lets a checkout succeed without further setup.
    std::optional<payment::PaymentCheckoutResult> result = payment::PaymentCheckoutResult { -1, true };
    bool checkoutThrows = false;
    bool holdCheckout = false;
    // Null until a checkout runs with holdCheckout set, so a test must let the event loop run
    // before completing it.
    std::shared_ptr<Completer<std::optional<payment::PaymentCheckoutResult>>> held;
    int refreshes = 0;

    // Starts from the fixture's quiet services and replaces what the tests observe. The callbacks
    // hold this object and the toast list by reference, so both must outlive every model that uses
    // them.
    PaymentPageServices services(QList<std::pair<QString, ToastKind>>& toasts)
    {
        PaymentPageServices s = quietPaymentPageServices();
        s.loadPaymentMethods = [this]() -> QCoro::Task<> {
            ++methodLoads;
            // Thrown without touching the method list, which is how a failed reload leaves the
            // earlier methods readable.
            if (loadThrows)
                throw std::runtime_error("methods unavailable");
            co_return;
        };
        s.methods = [this] { return methods; };
        s.selectMethod = [this](QList<account::DomainPaymentMethod> offered,
                                double amount) -> QCoro::Task<std::optional<account::DomainPaymentMethod>> {
            // Recorded before the answer is given, so a dismissed selector counts as asked too.
            asked << std::make_pair(int(offered.size()), amount);
            std::optional<account::DomainPaymentMethod> answer = chosen;
            co_return answer;
        };
        s.submitPayment
            = [this](QString methodId, QString tradeNo) -> QCoro::Task<std::optional<payment::PaymentCheckoutResult>> {
            // Recorded before the throw and the hold, so failed and unfinished checkouts are
            // counted as well.
            checkouts << methodId + u'@' + tradeNo;
            if (checkoutThrows)
                throw std::runtime_error("Connection refused");
            if (holdCheckout) {
                held = Completer<std::optional<payment::PaymentCheckoutResult>>::create();
                // Suspends here until the test completes the future, which keeps the payment
                // running for as long as the test needs.
                co_return co_await held->future();
            }
            std::optional<payment::PaymentCheckoutResult> answer = result;
            co_return answer;
        };
        s.refreshAfterPayment = [this] { ++refreshes; };
        s.toast = [&toasts](const QString& text, ToastKind kind) { toasts << std::make_pair(text, kind); };
        return s;
    }
};

// Owns the recorded calls and the answers behind deps(). Models are locals of the tests, so they
// are gone before these members are.
class OrderPage : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        PaymentWaitingDeps waiting;
        // No test here advances this clock, so the waiting overlay cannot move on by scheduled
        // time.
        waiting.scheduler = &clock;
        // Status 0 is that of the unpaid sample order, so reading the status never reports a
        // payment; a test confirms it by hand.
        waiting.readOrderStatus = [](QString) -> QCoro::Task<std::optional<qint64>> { co_return 0; };
        PaymentWaitingManager::instance()->setDeps(waiting);
        auto& launcher = PaymentResultLauncher::instance();
        launcher.openUrl = [this](const QUrl& url) {
            // Keeps the address and reports success, so no real browser opens and the payment goes
            // on to the waiting overlay.
            opened << url.toString();
            return true;
        };
        launcher.copyText = [](const QString&) {};
        launcher.toast = [](const QString&, ToastKind) {};
    }
    void TearDown() override
    {
        // The overlay is hidden before its dependencies are dropped. They hold a pointer to this
        // fixture's clock, which must not stay in the manager after the fixture is gone.
        PaymentWaitingManager::instance()->hide();
        PaymentWaitingManager::instance()->setDeps({});
        root.reset();
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
    }
    // Pins language, skin and brightness, so text and pictures do not depend on earlier tests; the
    // theme is refreshed last, once all three are set.
    void look(bool dark, const QString& language)
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // Each call returns new dependencies over the same node, counters and answers, so two models
    // built from it behave like two pages of one account. Answers are read when a callback runs,
    // which lets a test change them after building the model.
    OrderPageDeps deps()
    {
        return OrderPageDeps {
            .orders = {
                .node = orders.node,
                .future = []() -> QCoro::Task<OrderList> { co_return OrderList {}; },
                .invalidate = [this] { ++orders.invalidations; },
                // Finds nothing wrong: the page keeps the read's own reason.
                .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
            },
            .confirmCancel = [this]() -> QCoro::Task<std::optional<bool>> { co_return confirmation; },
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .cancel = [this](QString tradeNo) -> QCoro::Task<bool> {
                // Noted before the throw, so a failed request still shows as sent.
                cancelled << tradeNo;
                if (cancelThrows)
                    throw std::runtime_error("Connection refused");
                co_return cancelAnswer;
            },
            .toast = [this](QString text, ToastKind kind) { toasts << std::make_pair(text, kind); },
            .payment = pay.services(toasts),
        };
    }
    // Null while no payment is being waited for.
    static PaymentWaitingOverlayState* overlay() { return PaymentWaitingManager::instance()->overlay(); }

    FakeOrders orders;
    // Empty means the question was dismissed, false declined and true confirmed; only true may
    // lead to a request.
    std::optional<bool> confirmation;
    bool cancelAnswer = true;
    bool cancelThrows = false;
    QStringList cancelled;
    QList<std::pair<QString, ToastKind>> toasts;
    PaymentDouble pay;
    ManualScheduler clock;
    QStringList opened;
};

// Runs the whole cancel sequence for each answer of the user and of the panel.
TEST_F(OrderPage, CancelAsksThenTellsThePanelsAnswerAndReloads)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    struct Case {
        const char* name;
        std::optional<bool> confirmation;
        bool answer;
        bool throws;
        const char* toast; // null: none, and no request
        ToastKind kind;
    };
    const Case cases[] = {
        { "dismissed", std::nullopt, true, false, nullptr, ToastKind::info },
        { "declined", false, true, false, nullptr, ToastKind::info },
        { "cancelled", true, true, false, "Order cancelled", ToastKind::success },
        // The panel kept the order: an error, not the success toast.
        { "refused", true, false, false, "Operation failed", ToastKind::error },
        { "failed", true, true, true, "Operation failed: ", ToastKind::error },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orders.value(sampleOrders());
        OrderPageModel model(deps());
        // Reset after the model is built, so only invalidations caused by cancelling are counted.
        orders.invalidations = 0;
        cancelled.clear();
        toasts.clear();
        confirmation = c.confirmation;
        cancelAnswer = c.answer;
        cancelThrows = c.throws;
        await(model.cancelSteps(QStringLiteral("2024050109050012345678")));
        // Without confirmation nothing may leave the page: no request, no toast and no reload.
        if (!c.toast) {
            EXPECT_TRUE(cancelled.isEmpty());
            EXPECT_TRUE(toasts.isEmpty());
            EXPECT_EQ(orders.invalidations, 0);
            continue;
        }
        EXPECT_EQ(cancelled, QStringList({ "2024050109050012345678" }));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts[0].first.startsWith(QString::fromUtf8(c.toast))) << toasts[0].first.toStdString();
        // A thrown error adds its reason after "Operation failed: ", so only the start is compared
        // there; the panel's own answers must match in full.
        if (!c.throws) {
            EXPECT_EQ(toasts[0].first, QString::fromUtf8(c.toast));
        }
        EXPECT_EQ(toasts[0].second, c.kind);
        // The list is read again after every request that was sent, including a refused or failed
        // one.
        EXPECT_EQ(orders.invalidations, 1);
    }
}

/// An unpaid order of 19.99 created with method 2, beside the sample list.
OrderList payableOrders(std::optional<qint64> paymentId, qint64 cents = 1999)
{
    OrderList list = sampleOrders();
    // The caller picks the method: 2 is among those offered, 9 is not, and an empty value leaves
    // the order without one.
    list[0].paymentId = paymentId;
    list[0].totalAmount = cents;
    return list;
}

// Must stay equal to the trade number of the first sample order, or the model would not find the
// order to pay.
const QString kUnpaid = QStringLiteral("2024050109050012345678");

// Follows one payment from the tap to each end a checkout can have. The order's own method is on
// offer in every case, so the selector must stay shut.
TEST_F(OrderPage, GoToPayEndsAsTheCheckoutAnswers)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    using payment::PaymentCheckoutResult;
    struct Case {
        const char* name;
        std::optional<PaymentCheckoutResult> result;
        bool throws;
        const char* toast; // null: none
        ToastKind kind;
        // Not the same as success: a checkout that throws reloads the list, while one that returns
        // no result does not.
        bool reloads;
        bool overlayStays;
        const char* opened; // null: the browser stays shut
    };
    const QString page = QStringLiteral("https://checkout.stripe.test/pay/") + kUnpaid;
    const Case cases[] = {
        { "paid at once", PaymentCheckoutResult { -1, true }, false, "Payment successful", ToastKind::success, true,
          false, nullptr },
        { "no result", std::nullopt, false, "Failed to submit payment", ToastKind::error, false, false, nullptr },
        { "failed", std::nullopt, true, "Payment failed: ", ToastKind::error, true, false, nullptr },
        { "payment page", PaymentCheckoutResult { 1, page }, false, nullptr, ToastKind::info, false, true,
          "https://checkout.stripe.test/pay/2024050109050012345678" },
        { "no address", PaymentCheckoutResult { 1, QString() }, false, "No payment address received", ToastKind::error,
          false, false, nullptr },
        // Only web pages leave the application: nothing to wait for.
        { "not a web page", PaymentCheckoutResult { 1, QStringLiteral("file:///etc/passwd") }, false,
          "Failed to open the payment page", ToastKind::error, false, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orders.value(payableOrders(2));
        OrderPageModel model(deps());
        orders.invalidations = 0;
        toasts.clear();
        opened.clear();
        pay.checkouts.clear();
        pay.refreshes = 0;
        pay.result = c.result;
        pay.checkoutThrows = c.throws;
        await(model.paySteps(kUnpaid));
        // Method 2 comes from the order itself, giving "2@" followed by the trade number.
        EXPECT_EQ(pay.checkouts, QStringList({ QStringLiteral("2@") + kUnpaid }));
        EXPECT_TRUE(pay.asked.isEmpty());
        if (c.toast) {
            ASSERT_EQ(toasts.size(), 1);
            EXPECT_TRUE(toasts[0].first.startsWith(QString::fromUtf8(c.toast))) << toasts[0].first.toStdString();
            EXPECT_EQ(toasts[0].second, c.kind);
        } else {
            EXPECT_TRUE(toasts.isEmpty());
        }
        EXPECT_EQ(orders.invalidations, c.reloads ? 1 : 0);
        // The account is refreshed only for a payment settled at once. A payment page of type 1
        // gives 0 here and 1 after the overlay confirms.
        EXPECT_EQ(pay.refreshes, c.result && c.result->type == -1 ? 1 : 0);
        EXPECT_EQ(opened, c.opened ? QStringList({ QString::fromLatin1(c.opened) }) : QStringList());
        // Asserted rather than expected, because the block below dereferences the overlay.
        ASSERT_EQ(overlay() != nullptr, c.overlayStays);
        if (c.overlayStays) {
            EXPECT_EQ(overlay()->tradeNo(), kUnpaid);
            EXPECT_EQ(overlay()->step(), payment::PaymentStep::waitingPayment);
            // The overlay sees the order paid: the toast, the account and the list read again.
            overlay()->confirmSuccess();
            // Confirming closes the overlay as well as reporting the payment.
            EXPECT_EQ(overlay(), nullptr);
            // This case had no toast before, so exactly one proves that success is told once.
            ASSERT_EQ(toasts.size(), 1);
            EXPECT_EQ(toasts[0].first, QStringLiteral("Payment successful"));
            EXPECT_EQ(pay.refreshes, 1);
            EXPECT_EQ(orders.invalidations, 1);
        }
        // Hidden before the model of this round is destroyed, so the next case starts without an
        // overlay.
        PaymentWaitingManager::instance()->hide();
    }
}

// One model goes through all the steps, so each builds on the answers left by the one before;
// recorded calls are cleared where a step needs a fresh count.
TEST_F(OrderPage, GoToPayTakesTheOrdersMethodOrAsks)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    // The order's method is no longer offered, three are, 19.99 due: the
    // selector opens; dismissed, nothing happens.
    orders.value(payableOrders(9));
    OrderPageModel model(deps());
    await(model.paySteps(kUnpaid));
    ASSERT_EQ(pay.asked.size(), 1);
    EXPECT_EQ(pay.asked[0].first, 3);
    // The selector gets the amount in whole currency units: 1999 cents become 19.99.
    EXPECT_DOUBLE_EQ(pay.asked[0].second, 19.99);
    EXPECT_TRUE(pay.checkouts.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(overlay(), nullptr);

    pay.chosen = method(3);
    await(model.paySteps(kUnpaid));
    EXPECT_EQ(pay.checkouts, QStringList({ QStringLiteral("3@") + kUnpaid }));

    // A failed reload of the methods keeps the ones read before.
    pay.loadThrows = true;
    // The order names method 9 and the selector would still answer 3, so a checkout with 5 shows
    // that the only method on offer is taken directly.
    pay.methods = { method(5) };
    pay.checkouts.clear();
    await(model.paySteps(kUnpaid));
    EXPECT_EQ(pay.checkouts, QStringList({ QStringLiteral("5@") + kUnpaid }));

    // With none read before, the failed read is the reason shown; a list
    // read and empty says so.
    pay.methods.clear();
    toasts.clear();
    pay.checkouts.clear();
    await(model.paySteps(kUnpaid));
    EXPECT_TRUE(pay.checkouts.isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first,
              QStringLiteral("Payment failed: ")
                  + humanizeError(std::make_exception_ptr(std::runtime_error("methods unavailable"))));
    // The same empty list now comes from a read that worked, so the message changes from the
    // read's error to the lack of methods.
    pay.loadThrows = false;
    toasts.clear();
    await(model.paySteps(kUnpaid));
    EXPECT_TRUE(pay.checkouts.isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].first, QStringLiteral("No payment method available"));

    // Orders that are not unpaid, or not listed, are not paid.
    pay.methods = { method(1) };
    // Method 1 is the only one on offer and would be taken without asking, so the missing checkout
    // must come from the order: this one has status 3, the next is not in the list.
    await(model.paySteps(QStringLiteral("2024040100000000000001")));
    await(model.paySteps(QStringLiteral("unknown")));
    EXPECT_TRUE(pay.checkouts.isEmpty());

    // An unpaid order the panel sent without a total has no amount to pay:
    // no method is taken for it without asking, and it offers no action.
    OrderList untotalled = payableOrders(std::nullopt);
    untotalled[0].totalAmount.reset();
    orders.value(untotalled);
    // The same model follows the node, so the new list is visible without building another page.
    EXPECT_FALSE(model.orders()[0].toMap().value("actionable").toBool());
    EXPECT_EQ(model.orders()[0].toMap().value("amount"), QStringLiteral("¥ -"));
    // Still holds the selector calls of the first steps, which would hide whether this order
    // caused one.
    pay.asked.clear();
    await(model.paySteps(kUnpaid));
    EXPECT_TRUE(pay.asked.isEmpty());
    EXPECT_TRUE(pay.checkouts.isEmpty());
}

// Uses goToPay, which returns without waiting for the payment, so several taps can overlap while
// the first checkout is held open.
TEST_F(OrderPage, TwoFastTapsOnGoToPayGiveOneCheckout)
{
    orders.value(payableOrders(2));
    OrderPageModel model(deps());
    // A second page over the same data shows that the guard belongs to the trade number and not to
    // one model.
    OrderPageModel other(deps());
    pay.holdCheckout = true;
    model.goToPay(kUnpaid);
    model.goToPay(kUnpaid);
    // Another page of the same order waits for the first payment too.
    other.goToPay(kUnpaid);
    // Lets the started coroutines run up to the held checkout; before that there is nothing to
    // complete.
    settle(20);
    EXPECT_EQ(pay.checkouts.size(), 1);
    EXPECT_TRUE(OrderPayment::running(kUnpaid));
    ASSERT_NE(pay.held, nullptr);
    // Ends the payment without a result. The running mark must go after an unsuccessful end too,
    // or the order could not be paid again.
    pay.held->complete(std::nullopt);
    settle(20);
    EXPECT_FALSE(OrderPayment::running(kUnpaid));
    // Once it ended, a tap pays again.
    pay.holdCheckout = false;
    model.goToPay(kUnpaid);
    settle(20);
    EXPECT_EQ(pay.checkouts.size(), 2);
}

// Walks one model through a first load, a failure, a list, a failed reload and an empty list,
// checking which face it shows after each.
TEST_F(OrderPage, FacesFollowTheListAndAFailedReloadKeepsIt)
{
    look(false, QStringLiteral("en"));
    orders.loading();
    OrderPageModel model(deps());
    EXPECT_EQ(model.face(), QStringLiteral("loading"));
    orders.fail("Connection refused");
    EXPECT_EQ(model.face(), QStringLiteral("failed"));
    ASSERT_NE(model.loadFailed(), nullptr);
    orders.value(sampleOrders());
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    const QVariantMap first = model.orders()[0].toMap();
    EXPECT_EQ(first.value("status"), QStringLiteral("Pending Payment"));
    EXPECT_EQ(first.value("amount"), QStringLiteral("¥ 19.99"));
    EXPECT_EQ(first.value("time"), QStringLiteral("2024-05-01 09:05"));
    EXPECT_TRUE(first.value("actionable").toBool());
    // The plan name of this order is empty, so the title comes from its "deposit" period.
    EXPECT_EQ(model.orders()[2].toMap().value("title"), QStringLiteral("Top up"));
    EXPECT_FALSE(model.orders()[3].toMap().value("actionable").toBool());

    // Refreshing only asks for an invalidation; the lines below play the reload that would follow.
    model.refresh();
    EXPECT_EQ(orders.invalidations, 1);
    orders.loading();
    // The node holds no list at this point, so the model must go on showing the last one instead
    // of falling back to the loading face.
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    orders.fail("down");
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    // The kept list is marked as outdated, which tells this state apart from a fresh list with the
    // same face.
    EXPECT_TRUE(model.stale());
    orders.value({});
    // A successful read replaces the kept list even when it is empty, and clears the mark.
    EXPECT_EQ(model.face(), QStringLiteral("empty"));
    EXPECT_FALSE(model.stale());
}

// Draws four faces in two themes and two languages, sixteen pictures in all, named like
// "orders_stale_dark_zh_CN".
TEST_F(OrderPage, GrabsListEmptyFailedAndStaleInBothThemesAndLanguages)
{
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            const QString suffix = (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
            SCOPED_TRACE(suffix.toStdString());
            look(dark, language);
            // Each entry runs after the model exists, so the page reaches its face by live
            // changes. "stale" needs both steps in this order: a list to keep, then a failure.
            const std::pair<const char*, std::function<void()>> faces[] = {
                { "list", [this] { orders.value(sampleOrders()); } },
                { "empty", [this] { orders.value({}); } },
                { "failed", [this] { orders.fail("Connection refused"); } },
                { "stale",
                  [this] {
                      orders.value(sampleOrders());
                      orders.fail("Connection refused");
                  } },
            };
            for (const auto& [face, set] : faces) {
                // Clears what the previous face left in the node, so the new model does not start
                // with an old list; "failed" must have none to fall back on.
                orders.loading();
                OrderPageModel model(deps());
                // Declared after the model, so it runs first and destroys the view while the model
                // it is bound to still exists. It also runs when the assertion below leaves the
                // test early.
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                // The name must be known before loading, since the loaded QML binds to it.
                expose(QStringLiteral("pageModel"), &model);
                ASSERT_TRUE(load("OrderPage { model: pageModel }", QSize(390, 640)));
                set();
                settle(400);
                // Only these two faces show orders, and the first sample order is the one that
                // offers the cancel and pay buttons.
                if (QLatin1String(face) == QLatin1String("list") || QLatin1String(face) == QLatin1String("stale")) {
                    EXPECT_NE(find("orders-cancel"), nullptr);
                    EXPECT_NE(find("orders-pay"), nullptr);
                }
                grab(QStringLiteral("orders_") + QLatin1String(face) + suffix);
            }
        }
    }
    // Checked once after all the faces, so a warning from any of them fails the test.
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace
} // namespace kestivo::test
