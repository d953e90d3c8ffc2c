// The plan list, the purchase page and the top-up page over doubles of the
// panel and the payment notifier: the coupon's answers in order, the buy
// button's checks, the balance re-reads, the QR and browser roads, a failed
// or empty read of the payment methods, the top-up amounts and roads, a
// hostile description that runs and loads nothing, and grabs of every page
// light and dark, English and Chinese.

#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "payment/plans_intent.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"
#include "views/payment/plan_description.h"
#include "views/payment/plan_purchase_model.h"
#include "views/payment/plans_view_model.h"
#include "views/payment/recharge_page_model.h"
#include "views/payment_page_services_fixture.h"
#include "views/views_state_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <deque>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;
using account::DomainPaymentMethod;
using account::DomainPlan;
using payment::PaymentCheckoutResult;
using payment::PaymentStep;

// Builds the plan, purchase and top-up models on hand-made services and checks what comes out:
// prices, toasts, opened addresses, created orders and the payment overlay. Data goes from the
// user, plans and methods held by the doubles, through lambdas in the services struct, into a
// model, and the models' calls come back as counters and lists in the same doubles. The payment
// waiting manager, the result launcher and the language are process-wide, so the fixture sets up
// the first two and cleans up after each test. Time in the payment flow moves only when a test
// advances the manual clock, and a coupon check stays open until a test answers it.
DomainPlan standardPlan()
{
    DomainPlan plan;
    plan.id = 1;
    plan.name = QStringLiteral("Standard");
    plan.transferQuota = 100;
    plan.speedLimit = 300;
    plan.deviceLimit = 3;
    // Prices are in cents: 1999 shows as ¥19.99. The month, year and reset prices are the only
    // ones set, so asking for another period, such as a two-year one, has no price to find.
    plan.monthlyPrice = 1999;
    plan.yearlyPrice = 17999;
    plan.resetPrice = 999;
    plan.metadata = Json { { "label", { { "text", "Popular" }, { "background", "#e8542f" } } } };
    plan.description = QStringLiteral("<div>✓ Streaming unlocked</div>");
    return plan;
}

DomainPaymentMethod method(qint64 id, const char* name)
{
    DomainPaymentMethod m;
    m.id = id;
    m.name = QString::fromUtf8(name);
    m.isAvailable = true;
    return m;
}

/// The panel and the payment notifier as the test answers them.
struct PanelDouble {
    // Handed out by address in services() and in the fixture's SetUp, so this struct has to stay
    // in place for as long as a model or the waiting manager may use the clock.
    ManualScheduler clock;
    std::shared_ptr<reactive::Source<std::optional<account::DomainUser>>> user
        = reactive::Source<std::optional<account::DomainUser>>::make(std::nullopt);
    std::shared_ptr<reactive::Source<account::UIState>> ui = reactive::Source<account::UIState>::make({});
    QList<DomainPaymentMethod> methods { method(1, "Alipay") };
    /// When set, reading the methods fails with this text.
    std::optional<QString> methodsFailure;
    // Checks still waiting for an answer, oldest first. Two can be open at once when the period
    // changes during a check, and the order here decides which of them the test answers.
    std::deque<std::shared_ptr<Completer<std::optional<boardsdk::CouponModel>>>> couponAnswers;
    QStringList couponChecks;
    // One entry per created order, holding the coupon passed with it, so the size counts the
    // orders and an empty entry means an order without a coupon.
    QList<std::optional<QString>> ordersCreated;
    // The number handed back for a new order, by both the plan purchase and the top-up. Resetting
    // it makes order creation fail without an exception.
    std::optional<QString> tradeNo = QStringLiteral("T100");
    std::optional<qint64> orderTotal = 14949;
    // Statuses for successive order reads. The last one is never removed, so { 1 } answers 1 for
    // as long as the page keeps asking, while { 0, 3 } would answer 0 once and then 3.
    std::deque<qint64> statuses;
    int orderReads = 0;
    // The tests show three kinds of answer: -1 with true is paid from the balance, 0 carries the
    // text for a QR code, and 1 carries an address for the browser.
    std::optional<PaymentCheckoutResult> checkout = PaymentCheckoutResult { -1, true };
    std::optional<DomainPaymentMethod> chosen;
    QStringList toasts;
    QList<QVariant> closed;
    int home = 0;
    // Shared by the refresh after a payment and the refresh of the user, so an expected count of 1
    // also proves that the two were not both called.
    int refreshes = 0;
    qint64 depositCents = 0;

    // The lambdas capture this struct and read its fields when they are called, not when the
    // services are built. A test can therefore change the methods, the statuses or the checkout
    // answer after the model exists, but the struct must outlive the models.
    PaymentPageServices services()
    {
        PaymentPageServices s = quietPaymentPageServices();
        s.scheduler = &clock;
        s.user = user;
        s.paymentUi = ui;
        s.couponEnabled = [] { return true; };
        // Records the check as code@period, for example SAVE10@year_price, then suspends on a
        // fresh completer. Nothing resumes it but answerCoupon, which lets a test edit the code or
        // change the period while the answer is still out.
        s.checkCoupon = [this](QString code, qint64,
                               std::optional<QString> period) -> QCoro::Task<std::optional<boardsdk::CouponModel>> {
            couponChecks << code + u'@' + period.value_or(QString());
            auto answer = Completer<std::optional<boardsdk::CouponModel>>::create();
            couponAnswers.push_back(answer);
            co_return co_await answer->future();
        };
        // The parameter hides the member of the same name, so the order carries the number that
        // was asked for. Reading the total and reading the status both come through here, so both
        // count in orderReads and both may use up a status.
        s.getOrder = [this](QString tradeNo) -> QCoro::Task<std::optional<boardsdk::OrderModel>> {
            ++orderReads;
            boardsdk::OrderModel order;
            order.tradeNo = tradeNo;
            order.totalAmount = orderTotal;
            if (!statuses.empty()) {
                order.status = statuses.front();
                if (statuses.size() > 1)
                    statuses.pop_front();
            }
            co_return order;
        };
        // The exception is kept in the task and comes out where the model awaits it. The list
        // behind methods() is left as it was, so a failed read and an empty list can be tested
        // apart or together.
        s.loadPaymentMethods = [this]() -> QCoro::Task<> {
            if (methodsFailure)
                throw std::runtime_error(methodsFailure->toStdString());
            co_return;
        };
        s.methods = [this] { return methods; };
        s.createOrder = [this](payment::ConfirmRecentOrders, QString, qint64,
                               std::optional<QString> coupon) -> QCoro::Task<std::optional<QString>> {
            ordersCreated << coupon;
            // A copy: the coroutine library may move from what it returns.
            std::optional<QString> created = tradeNo;
            co_return created;
        };
        s.createDepositOrder
            = [this](qint64 cents, payment::ConfirmRecentOrders) -> QCoro::Task<std::optional<QString>> {
            depositCents = cents;
            std::optional<QString> created = tradeNo;
            co_return created;
        };
        // The answer is copied into a local first, for the same reason as the order number above:
        // a second payment in one test must still find the member intact.
        s.submitPayment = [this](QString, QString) -> QCoro::Task<std::optional<PaymentCheckoutResult>> {
            std::optional<PaymentCheckoutResult> answer = checkout;
            co_return answer;
        };
        s.selectMethod = [this](QList<DomainPaymentMethod>, double) -> QCoro::Task<std::optional<DomainPaymentMethod>> {
            co_return chosen;
        };
        s.askCancelRecent = [](QList<account::DomainOrder>) -> QCoro::Task<bool> { co_return true; };
        s.refreshAfterPayment = [this] { ++refreshes; };
        s.refreshUserInfo = [this] { ++refreshes; };
        s.toast = [this](const QString& text, ToastKind) { toasts << text; };
        // Only notes the result and closes nothing, so a test can go on using a page model after
        // it has asked to be closed.
        s.closeTop = [this](QVariant result) { closed << result; };
        s.goHome = [this] { ++home; };
        return s;
    }
    // Answers the oldest open check; nullopt stands for a coupon the panel refuses. It returns
    // void because a fatal assertion can only be used in such a function, and that assertion
    // leaves this helper, not the calling test.
    void answerCoupon(std::optional<boardsdk::CouponModel> coupon)
    {
        ASSERT_FALSE(couponAnswers.empty());
        // Taken off the queue before it is completed, since completing may resume the page's
        // coroutine, and that code may start another check and add to the same queue.
        auto next = couponAnswers.front();
        couponAnswers.pop_front();
        next->complete(std::move(coupon));
        // Lets resumptions that go through the event loop run before the caller looks at the
        // model.
        QCoreApplication::processEvents();
    }
};

boardsdk::CouponModel percentCoupon(qint64 percent)
{
    boardsdk::CouponModel coupon;
    coupon.type = 2;
    coupon.value = percent;
    return coupon;
}

class PlanPages : public ViewsStateFixture {
protected:
    // Runs the base setup first, then points the two process-wide payment objects at this test's
    // doubles. The user it sets, with 12.50 in the balance and a 10 % discount, is the basis of
    // the amounts expected in the tests.
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        PaymentWaitingDeps deps;
        deps.scheduler = &panel.clock;
        // The manager's own polling gets 0 each time, so the overlay does not leave its waiting
        // step through a status read; a test that wants success confirms it itself.
        deps.readOrderStatus = [](QString) -> QCoro::Task<std::optional<qint64>> { co_return 0; };
        PaymentWaitingManager::instance()->setDeps(deps);
        auto& launcher = PaymentResultLauncher::instance();
        // Reports success without starting a browser. An address missing from this list was
        // therefore stopped before it reached the opener.
        launcher.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        launcher.copyText = [this](const QString& text) { copied << text; };
        launcher.toast = [](const QString&, ToastKind) {};
        account::DomainUser user;
        user.balanceInCents = 1250;
        user.discount = 10;
        user.planId = 2;
        panel.user->set(user);
    }
    // The overlay, the QR dialog and other dialogs are closed first, then events run so that the
    // closing can finish, and only then do the QML root and the base fixture go.
    void TearDown() override
    {
        PaymentWaitingManager::instance()->hide();
        // The manager outlives the test, and its dependencies hold a pointer to the clock inside
        // this fixture. Empty ones drop that pointer before the clock is destroyed.
        PaymentWaitingManager::instance()->setDeps({});
        PaymentResultLauncher::instance().closeQrDialog();
        DialogService::instance()->closeAll();
        settle(200);
        root.reset();
        ViewsStateFixture::TearDown();
        // The language is shared by the whole process, so a test that ended in Chinese would
        // change the texts seen by the next one.
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }
    // Makes a page for the standard plan and lets events run briefly, so that work started by the
    // constructor is done before the test looks. Later changes to the panel still reach the page
    // through the services.
    std::unique_ptr<PlanPurchaseModel> purchase(std::optional<QString> initialPeriod = std::nullopt)
    {
        auto model = std::make_unique<PlanPurchaseModel>(standardPlan(), 1, initialPeriod, panel.services());
        settle(10);
        return model;
    }
    // Needs a live overlay: overlay() is null before a payment starts and after hide(), so check
    // that first where it is in doubt.
    PaymentStep step() const { return PaymentWaitingManager::instance()->overlay()->step(); }
    static QString suffix(bool dark, const QString& language)
    {
        return (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
    }
    // Call it before loading a page. The refresh comes last, once both the skin and the brightness
    // are set.
    void look(bool dark, const QString& language)
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }

    PanelDouble panel;
    QStringList opened;
    QStringList copied;
};

// The plan has no two-year price, so that request falls back to the month, the first period on
// offer, while the reset price exists and is kept.
TEST_F(PlanPages, PeriodsStartAtTheFirstOrTheRequestedOne)
{
    EXPECT_EQ(purchase()->selectedPeriod(), QStringLiteral("month_price"));
    EXPECT_EQ(purchase(QStringLiteral("reset_price"))->selectedPeriod(), QStringLiteral("reset_price"));
    EXPECT_EQ(purchase(QStringLiteral("two_year_price"))->selectedPeriod(), QStringLiteral("month_price"));
}

TEST_F(PlanPages, OnlyTheLatestCouponAnswerCounts)
{
    auto page = purchase();
    page->editCoupon(QStringLiteral("SAVE10"));
    page->verifyCoupon();
    EXPECT_TRUE(page->validatingCoupon());
    // Edited while the panel thinks: the late answer changes nothing.
    page->editCoupon(QStringLiteral("SAVE1"));
    // This answers the check sent for SAVE10, although the field now reads SAVE1. A 10 % coupon
    // applied here would belong to a code the user no longer has in the field.
    panel.answerCoupon(percentCoupon(10));
    EXPECT_FALSE(page->couponValid().isValid());
    EXPECT_FALSE(page->appliedCouponCode());
    EXPECT_FALSE(page->validatingCoupon());

    page->editCoupon(QStringLiteral("SAVE10"));
    page->verifyCoupon();
    panel.answerCoupon(percentCoupon(10));
    EXPECT_EQ(page->couponValid(), QVariant(true));
    EXPECT_EQ(page->couponBadge(), QStringLiteral("-¥2.00"));
    // 19.99 - 2.00 = 17.99, VIP 10 %: 1.80, balance 12.50: 3.69 due.
    EXPECT_EQ(page->amountDue(), QStringLiteral("¥3.69"));
    // A new period checks the coupon again, for that period.
    page->selectPeriod(QStringLiteral("year_price"));
    // The check has already been sent when selectPeriod returns, with no further call to
    // verifyCoupon.
    EXPECT_EQ(panel.couponChecks.last(), QStringLiteral("SAVE10@year_price"));
    panel.answerCoupon(std::nullopt);
    EXPECT_EQ(page->couponValid(), QVariant(false));
    EXPECT_EQ(page->couponError(), localizedText(msg::xboardInvalidOrExpiredCoupon));

    // A period picked while the panel checks the coupon for another: the
    // answer for the period left is not applied to the new one.
    page->editCoupon(QStringLiteral("YEAR20"));
    page->verifyCoupon();
    EXPECT_EQ(panel.couponChecks.last(), QStringLiteral("YEAR20@year_price"));
    page->selectPeriod(QStringLiteral("month_price"));
    EXPECT_EQ(panel.couponChecks.last(), QStringLiteral("YEAR20@month_price"));
    // The queue now holds the year check and then the month check. This answers the year one, so
    // its 20 % must be dropped while the page goes on waiting for the month.
    panel.answerCoupon(percentCoupon(20));
    EXPECT_FALSE(page->appliedCouponCode());
    EXPECT_TRUE(page->validatingCoupon());
    // Now the month check itself is refused, and only this answer settles the state.
    panel.answerCoupon(std::nullopt);
    EXPECT_EQ(page->couponValid(), QVariant(false));
    EXPECT_EQ(page->couponBadge(), QString());
}

TEST_F(PlanPages, CouponsAndRatesThatCannotBeADiscountChangeNoPrice)
{
    // 19.99, VIP 10 %: 2.00 off, balance 12.50: 5.49 due.
    const QString due = QStringLiteral("¥5.49");
    // A negative value would raise the price instead of lowering it, and 150 % would take off more
    // than the whole price. The page treats such coupons as invalid even though the panel accepted
    // them.
    for (const auto& [type, value] : { std::pair<qint64, qint64> { 1, -500 }, { 2, -10 }, { 2, 150 } }) {
        auto page = purchase();
        page->editCoupon(QStringLiteral("ODD"));
        page->verifyCoupon();
        boardsdk::CouponModel coupon;
        coupon.type = type;
        coupon.value = value;
        panel.answerCoupon(coupon);
        EXPECT_EQ(page->couponValid(), QVariant(false)) << type << " " << value;
        EXPECT_EQ(page->couponBadge(), QString());
        EXPECT_EQ(page->amountDue(), due) << type << " " << value;
    }

    // 1e308 times the price overflows a double to infinity, from which later arithmetic can give
    // NaN; the others lie just outside 0 to 100. This loop has to follow the coupon loop, which
    // counts on the 10 % rate that is overwritten here.
    for (double rate : { 1e308, -10.0, 100.5 }) {
        account::DomainUser user = *panel.user->get();
        user.discount = rate;
        panel.user->set(user);
        auto page = purchase();
        // No VIP row and nothing off: 19.99 less the balance.
        EXPECT_EQ(page->amountDue(), QStringLiteral("¥7.49")) << rate;
        for (const QVariant& row : page->summaryRows())
            EXPECT_FALSE(row.toMap().value(QStringLiteral("amount")).toString().contains(QStringLiteral("nan")));
        EXPECT_TRUE(page->summaryRows().isEmpty()) << rate;
    }
}

TEST_F(PlanPages, AnUnverifiedCouponIsCheckedByTheBuyButtonAndARefusalStopsIt)
{
    auto page = purchase();
    page->editCoupon(QStringLiteral(" NOPE "));
    // Started but not awaited: the purchase is suspended on the coupon check, and awaiting it
    // before the answer is given would never end. The part up to that check has already run when
    // the call returns.
    auto run = page->proceedToPurchase();
    // The code is sent without the spaces around it, and for the selected period. The assertion is
    // fatal because the next step needs an open check to answer.
    ASSERT_EQ(panel.couponChecks, QStringList { QStringLiteral("NOPE@month_price") });
    panel.answerCoupon(std::nullopt);
    await(std::move(run));
    // The refusal ends the purchase before an order is created and before an overlay is shown.
    EXPECT_TRUE(panel.ordersCreated.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);

    page->editCoupon(QStringLiteral("SAVE10"));
    auto accepted = page->proceedToPurchase();
    panel.answerCoupon(percentCoupon(10));
    panel.statuses = { 3 };
    await(std::move(accepted));
    ASSERT_EQ(panel.ordersCreated.size(), 1);
    EXPECT_EQ(panel.ordersCreated.first(), QStringLiteral("SAVE10"));
}

TEST_F(PlanPages, ABalancePaymentIsReadAgainUpToEightTimesASecondApart)
{
    auto page = purchase();
    panel.statuses = { 1 };
    auto run = page->proceedToPurchase();
    // Ten seconds are more than the eight reads need, so a ninth read would show up in the count.
    // The clock has to be moved before the await, since the purchase is waiting on it.
    for (int i = 0; i < 10; ++i)
        panel.clock.advance(1s);
    await(std::move(run));
    // One read for the total, eight for the status.
    EXPECT_EQ(panel.orderReads, 1 + 8);
    ASSERT_NE(PaymentWaitingManager::instance()->overlay(), nullptr);
    // Running out of reads is not treated as a failure: the overlay stays up and goes on waiting.
    EXPECT_EQ(step(), PaymentStep::waitingPayment);
    PaymentWaitingManager::instance()->hide();
}

TEST_F(PlanPages, ABalancePaymentStillOpenIsReportedAndAPaidOneReturnsToTheFirstScreen)
{
    panel.statuses = { 0 };
    auto pending = purchase();
    await(pending->proceedToPurchase());
    // One read for the total and one for the status. Unlike status 1, status 0 is not read again;
    // the page says at once that the payment is still open.
    EXPECT_EQ(panel.orderReads, 2) << panel.toasts.join(u'|').toStdString();
    ASSERT_FALSE(panel.toasts.isEmpty());
    EXPECT_EQ(panel.toasts.last(), localizedText(msg::balancePaidButPending));
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);

    panel.statuses = { 3 };
    auto paid = purchase();
    auto run = paid->proceedToPurchase();
    // The toast and the refresh come before the pause, so they are visible without moving the
    // clock. The way home follows exactly 500 ms later, which the steps of 499 ms and 1 ms pin
    // from both sides.
    EXPECT_EQ(panel.toasts.last(), localizedText(msg::xboardPaymentSuccess));
    EXPECT_EQ(panel.refreshes, 1);
    panel.clock.advance(499ms);
    EXPECT_EQ(panel.home, 0);
    panel.clock.advance(1ms);
    await(std::move(run));
    EXPECT_EQ(panel.home, 1);
}

TEST_F(PlanPages, AnAddressOpensTheBrowserAndTheLogNamesOnlyItsKindLengthAndHost)
{
    // With two methods the page asks the selector, which answers with the chosen one. With one
    // method it does not ask: the last part of this test has no choice set and still reaches the
    // checkout.
    panel.methods = { method(1, "Alipay"), method(2, "Stripe") };
    panel.chosen = panel.methods.at(1);
    const QString address = QStringLiteral("https://checkout.stripe.test/pay/T100?session=cs_live_secret");
    panel.checkout = PaymentCheckoutResult { 1, address };
    auto page = purchase();
    await(page->proceedToPurchase());
    EXPECT_EQ(opened, QStringList { address });
    EXPECT_EQ(step(), PaymentStep::waitingPayment);
    // The log text is checked on its own: the session value in the query must be gone, while the
    // host and the length of the address remain.
    const QString logged = describeCheckoutData(address);
    EXPECT_FALSE(logged.contains(QStringLiteral("cs_live_secret"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("checkout.stripe.test")));
    EXPECT_TRUE(logged.contains(QString::number(address.size())));

    // The selector dismissed: no checkout, the overlay gone, nothing said.
    PaymentWaitingManager::instance()->hide();
    panel.chosen.reset();
    opened.clear();
    // Counted beforehand because the list keeps earlier toasts; dismissing the selector must add
    // none.
    const int toasts = int(panel.toasts.size());
    await(page->proceedToPurchase());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(panel.toasts.size(), toasts);
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);

    // An unsafe scheme is neither opened nor copied, and said in the
    // interface's language as one text.
    panel.methods = { method(1, "Alipay") };
    for (const char* language : { "en", "zh_CN" }) {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        const qsizetype copies = copied.size();
        panel.checkout = PaymentCheckoutResult { 1, QStringLiteral("javascript:alert(1)") };
        await(page->proceedToPurchase());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(copied.size(), copies) << language;
        EXPECT_EQ(panel.toasts.last(), localizedText(msg::openPaymentUnsafeAddress)) << language;
    }
    // Compared with the literal text as well, because the check in the loop would also pass if
    // both sides fell back to English. The last pass of the loop was Chinese.
    EXPECT_EQ(panel.toasts.last(), QStringLiteral("打开支付页面失败：不安全的链接协议"));
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

TEST_F(PlanPages, TopUpAmountsAndRoads)
{
    RechargePageModel page(panel.services());
    EXPECT_EQ(page.balanceText(), QStringLiteral("¥12.50"));
    page.selectPreset(100);
    EXPECT_EQ(page.amountText(), QStringLiteral("100"));
    // A third decimal is refused while typing, and the earlier text stays, so the preset for 100,
    // the third in the list, is still marked as selected.
    EXPECT_FALSE(page.typeAmount(QStringLiteral("100.123")));
    EXPECT_EQ(page.amountText(), QStringLiteral("100"));
    EXPECT_TRUE(page.presets().at(2).toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(page.typeAmount(QStringLiteral("99999.99")));
    EXPECT_FALSE(page.presets().at(2).toMap().value(QStringLiteral("selected")).toBool());
    // 99999.99 is well formed, so it could be typed, but it is too much to top up. The amount is
    // checked here, before an order is made, which is why no cents are recorded.
    await(page.handleRecharge());
    EXPECT_EQ(panel.toasts.last(), localizedText(msg::invalidTopUpAmount));
    EXPECT_EQ(panel.depositCents, 0);

    // 100 by QR: the dialog over the overlay; paid, the page closes with true.
    page.selectPreset(100);
    panel.checkout = PaymentCheckoutResult { 0, QStringLiteral("https://qr.alipay.com/bax0T100") };
    await(page.handleRecharge());
    // The amount in yuan reaches the panel in cents: 100 becomes 10000.
    EXPECT_EQ(panel.depositCents, 10000);
    ASSERT_NE(PaymentWaitingManager::instance()->overlay(), nullptr);
    EXPECT_EQ(step(), PaymentStep::waitingPayment);
    // handleRecharge returns once the QR code is up and does not wait for the payment, so the page
    // is no longer loading while the overlay still waits.
    EXPECT_FALSE(page.loading());
    // Stands in for the arrival of the payment. The page hears of it from the overlay, after its
    // own coroutine has ended.
    PaymentWaitingManager::instance()->overlay()->confirmSuccess();
    settle(10);
    EXPECT_EQ(panel.closed, (QList<QVariant> { true }));

    // A link the browser must not open: said, and the overlay does not
    // wait for a payment page that never opened.
    opened.clear();
    panel.checkout = PaymentCheckoutResult { 1, QStringLiteral("javascript:alert(1)") };
    await(page.handleRecharge());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);
    EXPECT_TRUE(panel.toasts.last().startsWith(localizedText(msg::openPaymentFailed)))
        << panel.toasts.last().toStdString();

    // No order: the top-up's own failure, the overlay gone.
    panel.tradeNo.reset();
    await(page.handleRecharge());
    EXPECT_EQ(panel.toasts.last(), localizedText(msg::createTopUpOrderFailed));
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);
}

TEST_F(PlanPages, AFailedReadOfThePaymentMethodsIsShownAndAnEmptyListSaysSo)
{
    const QString noMethod = localizedText(msg::noPaymentMethodAvailable);
    const QString failure = humanizeError(std::make_exception_ptr(std::runtime_error("Connection refused")));
    // If the two texts were equal, the checks below could not tell a failed read from an empty
    // list.
    ASSERT_NE(failure, noMethod);
    // The list has to be empty for the failure to show: with a method already at hand, the last
    // part of this test goes on in spite of the failed read.
    panel.methods.clear();
    panel.methodsFailure = QStringLiteral("Connection refused");
    auto purchasePage = purchase();
    RechargePageModel topUp(panel.services());
    topUp.selectPreset(100);

    await(purchasePage->proceedToPurchase());
    EXPECT_EQ(panel.toasts.last(), failure);
    await(topUp.handleRecharge());
    // The top-up puts the reason into its own sentence, while the purchase page shows the reason
    // alone.
    EXPECT_EQ(panel.toasts.last(), appLocalizations().topUpFailed(failure));
    EXPECT_TRUE(panel.ordersCreated.isEmpty());
    EXPECT_EQ(panel.depositCents, 0);
    EXPECT_EQ(PaymentWaitingManager::instance()->overlay(), nullptr);

    panel.methodsFailure.reset();
    // The same two models are used again, so an earlier failure must not stick: the read now works
    // and simply brings nothing.
    await(purchasePage->proceedToPurchase());
    EXPECT_EQ(panel.toasts.last(), noMethod);
    await(topUp.handleRecharge());
    EXPECT_EQ(panel.toasts.last(), noMethod);
    EXPECT_TRUE(panel.ordersCreated.isEmpty());

    // The methods read before still serve when a new read fails.
    panel.methods = { method(1, "Alipay") };
    panel.methodsFailure = QStringLiteral("Connection refused");
    panel.statuses = { 0 };
    await(purchasePage->proceedToPurchase());
    EXPECT_EQ(panel.ordersCreated.size(), 1);
    EXPECT_EQ(panel.toasts.last(), localizedText(msg::balancePaidButPending));
}

TEST(PlanDescriptionRendering, HtmlOrMarkdownAndNoImageInTheMarkup)
{
    // A lone less-than sign is not a tag, so this text stays Markdown; a single br is enough to
    // make it HTML.
    EXPECT_FALSE(planDescriptionIsHtml(QStringLiteral("a < b and **bold**")));
    EXPECT_TRUE(planDescriptionIsHtml(QStringLiteral("line<br>two")));
    EXPECT_TRUE(planDescriptionIsHtml(QStringLiteral("<p>x</p>")));
    const PlanDescription hostile = renderPlanDescription(QStringLiteral(
        "<p onclick=\"x()\">Hi<script>alert(1)</script><img src=\"http://127.0.0.1:1/a.png\" onerror=\"alert(2)\">"
        "<a href=\"javascript:alert(3)\">go</a><img src=\"file:///etc/passwd\"></p>"));
    EXPECT_TRUE(hostile.isHtml);
    // The names are searched in the whole markup without regard to case, so neither a tag, an
    // attribute nor a link scheme may survive in any spelling.
    for (const char* gone : { "script", "onerror", "onclick", "javascript", "<img", "passwd" })
        EXPECT_FALSE(hostile.html.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
    // The web image is taken out of the markup and listed apart, so the page can offer it later.
    // The file address is left out of the list altogether.
    EXPECT_EQ(hostile.images, QStringList { QStringLiteral("http://127.0.0.1:1/a.png") });
    const PlanDescription markdown = renderPlanDescription(QStringLiteral("**Pay once** ![x](https://img.test/a.png)"));
    EXPECT_FALSE(markdown.isHtml);
    EXPECT_TRUE(markdown.html.contains(QStringLiteral("<strong>")));
    EXPECT_FALSE(markdown.html.contains(QStringLiteral("<img")));
    EXPECT_EQ(markdown.images, QStringList { QStringLiteral("https://img.test/a.png") });
}

// Adds the plan list's own services to the payment doubles. Plans and loading state are shared
// sources, so a test can change them under a live view and see it react.
class PlanListPage : public PlanPages {
protected:
    // The designated initializers must keep the order in which the struct declares its fields. The
    // buy lambda only notes the plan's id, so tapping the button does not lead on to the purchase
    // page.
    PlansViewServices services()
    {
        return PlansViewServices {
            .plans = plans,
            .ui = ui,
            .refreshPlans = [this]() -> QCoro::Task<> {
                ++refreshes;
                co_return;
            },
            .autoRefreshIfNeeded = []() -> QCoro::Task<> { co_return; },
            .buy = [this](const DomainPlan& plan) { bought << plan.id; },
            .openLink = [](const QString&) {},
            // The failure view's check finds nothing wrong; no support is offered.
            .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
            .hasCustomerService = [] { return false; },
            .openSupport = [] {},
            .scheduler = &panel.clock,
        };
    }
    std::shared_ptr<reactive::Source<QList<DomainPlan>>> plans = reactive::Source<QList<DomainPlan>>::make({});
    std::shared_ptr<reactive::Source<account::UIState>> ui = reactive::Source<account::UIState>::make({});
    int refreshes = 0;
    QList<qint64> bought;
};

TEST_F(PlanListPage, ContentStatesFiltersAndRequests)
{
    DomainPlan lifetime;
    lifetime.id = 2;
    lifetime.name = QStringLiteral("Lifetime");
    // With a one-time price and nothing else, this plan is left out by filter 1, which keeps the
    // plans that have a periodic price.
    lifetime.onetimePrice = 29900;
    plans->set({ standardPlan(), lifetime });
    PlansViewModel view(services(), QStringLiteral("/plans?planId=2"));
    settle(10);
    EXPECT_EQ(view.content(), QStringLiteral("plans"));
    EXPECT_EQ(view.requestedPlanId(), 2);
    // The index is the place of plan 2 in the list as set above, counted from zero.
    EXPECT_EQ(view.requestedIndex(), 1);
    view.setFilter(1);
    EXPECT_EQ(view.cards().size(), 1);
    // A request while the page is up is taken at once.
    payment::PlansIntent::request(1);
    EXPECT_EQ(view.requestedPlanId(), 1);
    // take() hands out a pending request, so an empty answer proves that the view has already
    // consumed it.
    EXPECT_FALSE(payment::PlansIntent::instance().take());

    plans->set({ lifetime });
    // A plan still exists but the filter hides it, which is a different state from having no plans
    // at all.
    EXPECT_EQ(view.content(), QStringLiteral("filteredEmpty"));
    EXPECT_EQ(view.emptyText(), localizedText(msg::noPeriodicPlans));
    ui->set(account::UIState { false, QStringLiteral("offline"), {} });
    // With plans at hand, a failed refresh only marks them as stale. The same error becomes the
    // failed state once the list is empty.
    EXPECT_TRUE(view.stale());
    plans->set({});
    EXPECT_EQ(view.content(), QStringLiteral("failed"));
    ASSERT_NE(view.loadFailed(), nullptr);
    ui->set(account::UIState { true, {}, {} });
    // With nothing to show, a load in progress replaces the earlier failure.
    EXPECT_EQ(view.content(), QStringLiteral("loading"));

    // A query that is no number names nothing, and the request is dropped all the same.
    payment::PlansIntent::request(7);
    PlansViewModel letters(services(), QStringLiteral("/plans?planId=abc"));
    settle(10);
    EXPECT_FALSE(letters.requestedPlanId());
    EXPECT_FALSE(payment::PlansIntent::instance().take());
}

TEST_F(PlanListPage, AHostileDescriptionRunsAndLoadsNothingUntilTheUserAsks)
{
    QTcpServer images;
    // A real server on a free local port. Nothing here accepts connections, so a request for the
    // image would stay pending and be noticed.
    ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
    DomainPlan hostile = standardPlan();
    hostile.description = QStringLiteral("<p>Fast<script>window.x=1</script><img src=\"http://127.0.0.1:%1/i.png\" "
                                         "onerror=\"x()\"><a href=\"javascript:x()\">more</a></p>")
                              .arg(images.serverPort());
    plans->set({ hostile });
    PlansViewModel view(services(), QStringLiteral("/plans"));
    expose(QStringLiteral("plansModel"), &view);
    ASSERT_TRUE(load("PlansView { anchors.fill: parent; model: plansModel }"));
    // Long enough for an image request to arrive, since the server learns of connections through
    // the event loop. Without it the check for pending connections would prove nothing.
    settle(300);
    // The offer to show the images is there, but no image item has been made yet.
    EXPECT_NE(find("plan-show-images"), nullptr);
    EXPECT_EQ(find("plan-image"), nullptr);
    EXPECT_FALSE(images.hasPendingConnections());
    tap(find("plan-buy-1"));
    EXPECT_EQ(bought, QList<qint64> { 1 });
    // The QML root refers to the view through plansModel, so it has to go before the view leaves
    // its scope.
    root.reset();
    settle(50);
}

// Walks through two languages and two brightnesses, with seven grabs in each of the four passes,
// 28 in all. The names end like plans_all_dark_zh_CN, so no pass overwrites another.
TEST_F(PlanListPage, GrabsOfEveryPage)
{
    DomainPlan lifetime;
    lifetime.id = 2;
    lifetime.name = QStringLiteral("Lifetime plan with a rather long name that has to wrap");
    lifetime.transferQuota = 500;
    lifetime.onetimePrice = 29900;
    lifetime.description = QStringLiteral("**Pay once**, use it for life.\n\n- 500 GB in all\n- No renewals");
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            SCOPED_TRACE(suffix(dark, language).toStdString());
            look(dark, language);
            // The pass before left an empty list and an error behind, so both are set afresh. The
            // view is new as well, which drops the filter chosen last time.
            plans->set({ standardPlan(), lifetime });
            ui->set({});
            PlansViewModel view(services(), QStringLiteral("/plans"));
            expose(QStringLiteral("plansModel"), &view);
            ASSERT_TRUE(load("PlansView { anchors.fill: parent; model: plansModel }", QSize(420, 900)));
            settle(200);
            grab(QStringLiteral("plans_all") + suffix(dark, language));
            ui->set(account::UIState { false, QStringLiteral("Connection timed out"), {} });
            settle(100);
            grab(QStringLiteral("plans_stale") + suffix(dark, language));
            // Filter 2 keeps the one-time plans. With the standard plan alone in the list nothing
            // matches, which gives the empty filter page.
            view.setFilter(2);
            plans->set({ standardPlan() });
            settle(100);
            grab(QStringLiteral("plans_empty_filter") + suffix(dark, language));
            // The error set for the stale grab is still there, so emptying the list is enough to
            // reach the failure page.
            plans->set({});
            settle(200);
            grab(QStringLiteral("plans_load_failed") + suffix(dark, language));
            root.reset();
            settle(50);

            // The second size has the same width and about half the height, to show the page where
            // its content has little room. The height goes into the name, as in
            // purchase_440_light_en.
            for (const QSize size : { QSize(420, 900), QSize(420, 440) }) {
                auto page = purchase();
                page->editCoupon(QStringLiteral("SAVE10"));
                page->verifyCoupon();
                // Applied before the page is loaded, so the grab shows the discount, and no check
                // is left open for the next page.
                panel.answerCoupon(percentCoupon(10));
                expose(QStringLiteral("purchaseModel"), page.get());
                ASSERT_TRUE(load("PlanPurchasePage { anchors.fill: parent; model: purchaseModel }", size));
                settle(200);
                grab(QStringLiteral("purchase_%1").arg(size.height()) + suffix(dark, language));
                ASSERT_NE(find("purchase-confirm"), nullptr);
                // Goes before the page model, which is destroyed at the end of this pass while QML
                // would still refer to it.
                root.reset();
                settle(50);
            }

            RechargePageModel recharge(panel.services());
            recharge.selectPreset(100);
            expose(QStringLiteral("rechargeModel"), &recharge);
            ASSERT_TRUE(load("RechargePage { anchors.fill: parent; model: rechargeModel }"));
            settle(200);
            grab(QStringLiteral("recharge") + suffix(dark, language));
            root.reset();
            settle(50);
        }
    }
}

} // namespace
} // namespace kestivo::test
