// The payment notifier against the stand-in panel process of either kind:
// the clean-up of unpaid orders by age, their spacing and summary, kept
// recent orders, an order being activated, one checkout at a time, a lost
// checkout answer, the settle route, and top-ups on a panel without them.

#include "account/config/board_log_capture.h"
#include "account/providers/session_holders.h"
#include "account/services/board_sdk_provider.h"
#include "account/session/panel_session_fixture.h"
#include "boardsdk/board_sdk.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "payment/board_payment_notifier.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>

using namespace kestivo;
using namespace kestivo::payment;
using account::DomainOrder;
using kestivo::test::await;

namespace {

/// The system clock, with every delay the notifier asked for.
class RecordingScheduler : public Scheduler {
public:
    TimePoint now() const override { return Scheduler::system().now(); }
    std::shared_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        delays.append(int(delay.count()));
        // The call still waits its real time. The spacing test measures elapsed milliseconds as
        // well as reading the list, and both must agree.
        return Scheduler::system().callAfter(delay, std::move(fn));
    }
    // In milliseconds, in the order asked. make() does not clear it, so within one test it spans
    // each notifier made.
    QList<int> delays;
};

/// Created at, in the seeded orders of the demo account.
constexpr qint64 kPendingCreatedAt = 1727784000;
const QString kPendingTrade = QStringLiteral("2024100112000006");

// Each TEST_P runs once per panel kind. The parameter is the kind's name, which SetUp hands to
// configurePanel and xboard() compares.
class BoardPaymentNotifierTest : public test::PanelSessionFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        PanelSessionFixture::SetUp();
        configurePanel(QString::fromUtf8(GetParam()));
        signIn(kEmail, kPassword);
    }
    void TearDown() override
    {
        // The notifier ends before the base class takes down the panel session it was working
        // with.
        notifier.reset();
        PanelSessionFixture::TearDown();
    }

    void signIn(const QString& email, const QString& password)
    {
        ASSERT_TRUE(await(await(account::BoardSdkProvider::instance().read())->loginWithCredentials(email, password)));
    }
    /// A notifier whose clock reads `secondsSinceEpoch`.
    BoardPaymentNotifier& make(std::optional<qint64> secondsSinceEpoch = std::nullopt)
    {
        BoardPaymentSetup setup;
        setup.signIn = signedIn;
        setup.scheduler = &scheduler;
        setup.errorToast = [this](const QString& text) { toasts << text; };
        // Without an argument the setup keeps its default clock. The argument moves the notifier's
        // idea of the date and leaves the scheduler's timers in real time.
        if (secondsSinceEpoch)
            setup.now
                = [at = *secondsSinceEpoch] { return DateTime::fromQDateTime(QDateTime::fromSecsSinceEpoch(at)); };
        notifier.reset();
        // The holders outlive each notifier. In a test that calls make() twice, methods left by
        // the first would let the wait below end before the second had loaded anything.
        holders.get(paymentMethodsProvider).setState({});
        notifier = std::make_unique<BoardPaymentNotifier>(holders, setup);
        // Its initial load (orders, then methods) ends first: its last write
        // of the UI state would otherwise race the call under test.
        EXPECT_TRUE(test::waitUntil([&] {
            // The methods load last, so a non-empty list means the orders were read too. The
            // loading flag must also be down, because it is cleared by a later write. EXPECT is
            // used since ASSERT cannot return from a function with a result.
            return !holders.get(paymentMethodsProvider).state().isEmpty()
                && !holders.get(account::paymentUIStateProvider).state().isLoading;
        }));
        // The reference holds until the next make() or TearDown, either of which destroys the
        // notifier behind it.
        return *notifier;
    }
    std::optional<QString> uiError() { return holders.get(account::paymentUIStateProvider).state().errorText; }
    qint64 status(const QString& tradeNo)
    {
        // Asks the panel itself and not the notifier's list, so a cancellation counts once the
        // panel has recorded it. In these tests 0 is unpaid, 1 processing and 2 cancelled. The
        // status is dereferenced unchecked, so the order must carry one.
        return *await(boardsdk::BoardSDK::instance().order().getOrder(tradeNo))->status;
    }
    bool xboard() const { return QString::fromUtf8(GetParam()) == QLatin1String("xboard"); }

    /// Answers the recent-order question, counting the orders put to it.
    ConfirmRecentOrders answering(bool cancel)
    {
        // The coroutine reads `cancel` through the lambda object, which has to be alive at that
        // moment. There is no co_await before the last read; adding one would make the captures
        // depend on how long the notifier keeps the callback.
        return [this, cancel](QList<DomainOrder> recent) -> QCoro::Task<bool> {
            asked.append(recent);
            co_return cancel;
        };
    }

    // The notifier is built on these holders and on the scheduler below, so both are declared
    // before it: members are destroyed in reverse order and the notifier goes first.
    HolderContainer holders;
    static account::UserAuthState signedInState()
    {
        account::UserAuthState state;
        state.isAuthenticated = true;
        return state;
    }

    // What the notifier is told about the sign-in, separate from the session signIn() opens on the
    // panel. Setting it signs the notifier in or out while the panel session stays as it was.
    std::shared_ptr<reactive::Source<account::UserAuthState>> signedIn
        = reactive::Source<account::UserAuthState>::make(signedInState());
    RecordingScheduler scheduler;
    std::unique_ptr<BoardPaymentNotifier> notifier;
    QStringList toasts;
    // Orders, not questions: each question appends its whole list, so one question about two
    // orders adds two entries.
    QList<DomainOrder> asked;
};

} // namespace

// The limit is inclusive. At 86340 seconds the order is 60 short of a day, so the user is asked
// and the refusal gives -2. At 86400 it is cancelled unasked and the result is 1, the number
// cancelled. Both halves answer "keep", so the second cancellation cannot come from the answer.
TEST_P(BoardPaymentNotifierTest, AnOrderOfExactlyADayIsCancelledUnaskedAndAYoungerOneIsPutToTheUser)
{
    // 23 h 59 min: asked, and kept.
    EXPECT_EQ(await(make(kPendingCreatedAt + 86340).cancelPendingOrders(answering(false))), -2);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().tradeNo, kPendingTrade);
    EXPECT_EQ(hits(QStringLiteral("/user/order/cancel")), 0);
    EXPECT_EQ(status(kPendingTrade), 0);

    asked.clear();
    EXPECT_EQ(await(make(kPendingCreatedAt + 86400).cancelPendingOrders(answering(false))), 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(status(kPendingTrade), 2);
    EXPECT_TRUE(toasts.isEmpty());
}

// No trade number comes back either when the user keeps an order or when something fails, so the
// error text is what tells the two apart. The loading flag must still be cleared on this early way
// out.
TEST_P(BoardPaymentNotifierTest, KeepingRecentOrdersEndsTheOrderWithTheSentinelAndSendsNone)
{
    auto& payments = make(kPendingCreatedAt + 3600);
    EXPECT_EQ(await(payments.createOrder(answering(false), QStringLiteral("month_price"), 1)), std::nullopt);
    EXPECT_EQ(uiError(), kPendingOrderKept);
    EXPECT_FALSE(holders.get(account::paymentUIStateProvider).state().isLoading);
    EXPECT_EQ(hits(QStringLiteral("/user/order/save")), 0);
}

TEST_P(BoardPaymentNotifierTest, ThreeCancellationsAreSpacedAndTheSummaryCountsEveryRequest)
{
    Json orders = Json::array();
    // The creation time lies far more than a day before the real clock, so these three are
    // cancelled by age and the answer given below plays no part.
    for (int i = 1; i <= 3; ++i)
        orders.push_back(Json { { "trade_no", "old-" + std::to_string(i) },
                                { "status", 0 },
                                { "plan_id", 1 },
                                { "total_amount", 1999 },
                                { "created_at", 1700000000 } });
    // A processing order is never cancelled, only named.
    orders.push_back(Json { { "trade_no", "busy" }, { "status", 1 }, { "created_at", 1700000000 } });
    // Stubbed before make(), so the initial load reads these orders as well.
    stubPath(QStringLiteral("/user/order/fetch"), 200, Json { { "status", "success" }, { "data", orders } });
    stubPath(QStringLiteral("/user/order/cancel"), 200, Json { { "status", "success" }, { "data", true } });
    test::BoardLogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(await(make().cancelPendingOrders(answering(true))), 3);
    // Three cancellations have two gaps of 150 ms, hence at least 300. The clock also covers
    // make(), so this is only a lower bound; the exact list of delays below proves that nothing
    // waits after the last one.
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_EQ(hits(QStringLiteral("/user/order/cancel")), 3);
    EXPECT_EQ(scheduler.delays, (QList<int> { 150, 150 }));
    // The request count is one read of the orders plus three cancellations, 1 + 3 = 4. The
    // processing order adds nothing to it.
    EXPECT_TRUE(log.anyContains(QStringLiteral("成功=3, 失败=0, 本轮请求数=4(getOrders+cancel×3)")));
    EXPECT_EQ(toasts, QStringList { localizedText(msg::orderActivatingRetryLater) });
}

TEST_P(BoardPaymentNotifierTest, AnOrderBeingActivatedToastsAndThePanelsRefusalLandsInTheUiState)
{
    // Replaces the session opened in SetUp, before make(), so that the initial load already reads
    // this account's orders.
    signIn(QStringLiteral("busy@kestivo.test"), QStringLiteral("busy-pass-3"));
    EXPECT_EQ(await(make().createOrder(answering(true), QStringLiteral("month_price"), 1)), std::nullopt);
    EXPECT_EQ(toasts, QStringList { localizedText(msg::orderActivatingRetryLater) });
    // The order was still sent: the panel, not the client, refuses it.
    EXPECT_EQ(hits(QStringLiteral("/user/order/save")), 1);
    ASSERT_TRUE(uiError());
    // The panel's own wording has to reach the user, so part of its message is looked for and not
    // a client text.
    EXPECT_TRUE(uiError()->contains(QStringLiteral("开通中"))) << uiError()->toStdString();
    EXPECT_EQ(hits(QStringLiteral("/user/order/cancel")), 0);
}

TEST_P(BoardPaymentNotifierTest, OneCheckoutAtATimeAndALostAnswerOfAPaidOrderCountsAsPaid)
{
    auto& payments = make();
    const auto tradeNo = await(payments.createOrder(answering(true), QStringLiteral("month_price"), 1));
    ASSERT_TRUE(tradeNo);
    EXPECT_EQ(holders.get(paymentProcessStateProvider).state(), (PaymentProcessState { false, tradeNo }));
    // Still one: the seeded unpaid order was cancelled on the way and the new one took its place.
    EXPECT_EQ(holders.get(pendingOrdersProvider).state().size(), 1);
    EXPECT_EQ(scheduler.delays.last(), 1000);

    // Both calls start before either is awaited. The first has to mark itself as processing before
    // it first suspends, or the second would slip through and send another checkout.
    auto first = payments.submitPayment(QStringLiteral("1"), *tradeNo);
    auto second = payments.submitPayment(QStringLiteral("1"), *tradeNo);
    EXPECT_EQ(await(std::move(second)), std::nullopt);
    const auto qr = await(std::move(first));
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->type, 0);
    EXPECT_EQ(qr->data.toString(), "https://qr.alipay.com/bax0" + *tradeNo);
    EXPECT_EQ(hits(QStringLiteral("/user/order/checkout")), 1);
    EXPECT_FALSE(holders.get(paymentProcessStateProvider).state().isProcessing);

    // The answer is lost while the order is unpaid: the failure comes back.
    control(QStringLiteral("/_sim/drop?path=/user/order/checkout&on=1"));
    // The drop stays switched on after this, so the later submission in this test loses its answer
    // too.
    EXPECT_THROW(await(payments.submitPayment(QStringLiteral("1"), *tradeNo)), std::exception);
    EXPECT_FALSE(holders.get(paymentProcessStateProvider).state().isProcessing);
    ASSERT_TRUE(uiError());

    // Paid meanwhile: the lost answer counts as paid.
    EXPECT_EQ(control(QStringLiteral("/_sim/settle?trade_no=") + *tradeNo)["status"], 1);
    EXPECT_EQ(control(QStringLiteral("/_sim/settle?trade_no=") + *tradeNo)["status"], 3);
    const auto paid = await(payments.submitPayment(QStringLiteral("1"), *tradeNo));
    ASSERT_TRUE(paid);
    // Type -1 with `true` is the same result a successful payment maps to, so a caller need not
    // know that the answer was lost.
    EXPECT_EQ(*paid, (PaymentCheckoutResult { -1, true }));
    // One answered and two dropped submissions make three. More are allowed.
    EXPECT_GE(hits(QStringLiteral("/user/order/checkout")), 3);
}

TEST_P(BoardPaymentNotifierTest, ATopUpOnAPanelWithoutThemFailsClearlyAndLeavesNoOrder)
{
    auto& payments = make();
    const auto tradeNo = await(payments.createDepositOrder(5000, answering(true)));
    // The v2board kind takes the top-up: settling straight to status 3 raises the balance from
    // 1250 to 6250. The rest of the test is for xboard, which refuses it.
    if (!xboard()) {
        ASSERT_TRUE(tradeNo);
        EXPECT_EQ(control(QStringLiteral("/_sim/settle?trade_no=") + *tradeNo + QStringLiteral("&to=3"))["status"], 3);
        EXPECT_EQ(await(boardsdk::BoardSDK::instance().user().getUserInfo()).balance, 1250 + 5000);
        return;
    }
    EXPECT_EQ(tradeNo, std::nullopt);
    EXPECT_EQ(uiError(), localizedText(msg::topUpNotSupported));
    // Read afresh, so that an empty list is the panel's answer and not a leftover. It also shows
    // that the seeded unpaid order was cancelled before the top-up was refused.
    await(payments.loadPendingOrders());
    EXPECT_TRUE(holders.get(pendingOrdersProvider).state().isEmpty());
}

TEST_P(BoardPaymentNotifierTest, SignedOutNothingIsSentAndSigningOutEmptiesTheLists)
{
    auto& payments = make();
    await(payments.loadPaymentMethods());
    await(payments.loadPendingOrders());
    ASSERT_EQ(holders.get(paymentMethodsProvider).state().size(), 2);
    // The fee is 2.5 on xboard and 0 on v2board.
    EXPECT_EQ(holders.get(paymentMethodsProvider).state().at(1).feePercentage, 2.5 * (xboard() ? 1 : 0));
    EXPECT_EQ(holders.get(pendingOrdersProvider).state().size(), 1);

    signedIn->set(account::UserAuthState {});
    // Checked without waiting: the lists must be emptied within the call that signs out.
    EXPECT_TRUE(holders.get(paymentMethodsProvider).state().isEmpty());
    EXPECT_TRUE(holders.get(pendingOrdersProvider).state().isEmpty());
    // The loads above have already fetched orders, so the check is that this count stays the same,
    // not that it is zero.
    const int requests = hits(QStringLiteral("/user/order/fetch"));
    EXPECT_EQ(await(payments.cancelPendingOrders(answering(true))), 0);
    EXPECT_EQ(await(payments.submitPayment(QStringLiteral("1"), kPendingTrade)), std::nullopt);
    EXPECT_EQ(uiError(), localizedText(msg::loginFirst));
    EXPECT_EQ(hits(QStringLiteral("/user/order/fetch")), requests);

    // Signing in again reloads both lists.
    signedIn->set(signedInState());
    EXPECT_TRUE(test::waitUntil([&] { return holders.get(paymentMethodsProvider).state().size() == 2; }));
    // Needs no wait of its own, because the orders are loaded before the methods.
    EXPECT_EQ(holders.get(pendingOrdersProvider).state().size(), 1);
}

TEST_P(BoardPaymentNotifierTest, AFailedReadOfTheMethodsIsThrownAndSaidAndKeepsTheList)
{
    auto& payments = make();
    // Stubbed after make(), whose initial load has put two methods in the list. Those two must
    // survive the failure.
    stubPath(QStringLiteral("/user/order/getPaymentMethod"), 500, Json { { "message", "down" } });
    EXPECT_ANY_THROW(await(payments.loadPaymentMethods()));
    clearStub(QStringLiteral("/user/order/getPaymentMethod"));
    EXPECT_EQ(holders.get(paymentMethodsProvider).state().size(), 2);
    EXPECT_TRUE(uiError().has_value());
}

namespace {

using test::Afterlife;

/// Runs every timer at once: the table below runs each operation many times.
class PromptScheduler : public Scheduler {
public:
    explicit PromptScheduler(std::shared_ptr<Afterlife> life)
        : m_life(std::move(life))
    { }
    TimePoint now() const override { return Scheduler::system().now(); }
    std::shared_ptr<ScheduledCall> callAfter(std::chrono::milliseconds, std::function<void()> fn) override
    {
        // Asking for a timer counts as activity too, so a notifier that goes on to another delay
        // after its end is noted even if it writes nothing.
        m_life->note();
        return Scheduler::system().callAfter(std::chrono::milliseconds(0), std::move(fn));
    }

private:
    std::shared_ptr<Afterlife> m_life;
};

/// One notifier's own holders, clock and life, kept for the whole table so
/// that a late write lands where it is counted.
struct PaymentRun {
    // The parameter hides the member of the same name and is empty once moved from, hence
    // `this->life` here and in the body. `life` must stay declared before `scheduler`, which
    // copies it.
    explicit PaymentRun(std::shared_ptr<Afterlife> life)
        : life(std::move(life))
        , scheduler(this->life)
    {
        // Captures its own share of the life, so a holder that changes late can still report it.
        // The four holders below are those the notifier writes its results to.
        const auto note = [l = this->life](const auto&) { l->note(); };
        holders.get(account::paymentUIStateProvider).listen(note);
        holders.get(pendingOrdersProvider).listen(note);
        holders.get(paymentMethodsProvider).listen(note);
        holders.get(paymentProcessStateProvider).listen(note);
    }
    std::shared_ptr<Afterlife> life;
    HolderContainer holders;
    PromptScheduler scheduler;
};

struct WatchedPayments {
    WatchedPayments(PaymentRun& run, const BoardPaymentSetup& setup)
        : notifier(run.holders, setup)
        , life(run.life)
    { }
    // The destructor body runs before the members are destroyed, so the life is already marked
    // when the notifier's own destructor runs, and a write from there counts as late.
    ~WatchedPayments() { life->gone = true; }
    BoardPaymentNotifier notifier;
    std::shared_ptr<Afterlife> life;
};

} // namespace

TEST_P(BoardPaymentNotifierTest, DestroyedAtAnyAwaitAnOperationEndsAndWritesNothingAfter)
{
    const std::optional<QString> tradeNo = await(make().createOrder(answering(true), QStringLiteral("month_price"), 1));
    ASSERT_TRUE(tradeNo);
    // From here on, the watched notifiers are the ones working on the panel. The order just made
    // stays there, unpaid, for the payment cases.
    notifier.reset();
    const QString trade = *tradeNo;
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(BoardPaymentNotifier&)> run;
        // The path whose answers the panel drops while the case runs; left empty when none are.
        QString dropped = {};
    };
    // The coroutines read `trade` from the lambda objects stored here, so the table has to outlive
    // each run started from it.
    const Case cases[] = {
        { "the lists loaded",
          [](BoardPaymentNotifier& n) -> QCoro::Task<> {
              co_await n.loadPendingOrders();
              co_await n.loadPaymentMethods();
          } },
        { "a payment submitted",
          [trade](BoardPaymentNotifier& n) -> QCoro::Task<> { co_await n.submitPayment(QStringLiteral("1"), trade); } },
        { "a payment whose answer was lost, the order read again",
          [trade](BoardPaymentNotifier& n) -> QCoro::Task<> { co_await n.submitPayment(QStringLiteral("1"), trade); },
          QStringLiteral("/user/order/checkout") },
        // Last: it cancels the order the others pay.
        { "an order made once the unpaid ones were cancelled",
          [this](BoardPaymentNotifier& n) -> QCoro::Task<> {
              co_await n.createOrder(answering(true), QStringLiteral("month_price"), 1);
          } },
    };
    std::vector<std::shared_ptr<PaymentRun>> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.dropped.isEmpty())
            control(QStringLiteral("/_sim/drop?path=") + c.dropped + QStringLiteral("&on=1"));
        test::destroyAtEachTurn<WatchedPayments, void>(
            [&] {
                // A new run for each notifier, with its own holders and scheduler. Keeping it in
                // `runs` means they outlive the notifier, which refers to both.
                auto run = std::make_shared<PaymentRun>(std::make_shared<Afterlife>());
                runs.push_back(run);
                BoardPaymentSetup setup;
                setup.signIn = signedIn;
                setup.scheduler = &run->scheduler;
                setup.errorToast = [life = run->life](const QString&) { life->note(); };
                return std::make_unique<WatchedPayments>(*run, setup);
            },
            [&](WatchedPayments& w) { return c.run(w.notifier); });
        // Switched off again, or the next case would lose its checkout answers as well.
        if (!c.dropped.isEmpty())
            control(QStringLiteral("/_sim/drop?path=") + c.dropped + QStringLiteral("&on=0"));
    }
    // Summed after the whole table, so that a write arriving while a later case was running is
    // still counted.
    int late = 0;
    for (const auto& run : runs)
        late += run->life->late;
    EXPECT_EQ(late, 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BoardPaymentNotifierTest, ::testing::Values("v2board", "xboard"));

// The mapping is a static function, so it is tested without a panel or a session. The type is -1
// for paid, 0 for a QR code and 1 for a link to open.
TEST(PaymentResultMapping, EveryKindOfResult)
{
    using boardsdk::PaymentResultModel;
    EXPECT_EQ(BoardPaymentNotifier::mapPaymentResult(PaymentResultModel::success({})),
              (PaymentCheckoutResult { -1, true }));
    EXPECT_EQ(BoardPaymentNotifier::mapPaymentResult(
                  PaymentResultModel::redirect({ "qr", QStringLiteral("qrcode"), std::nullopt })),
              (PaymentCheckoutResult { 0, QStringLiteral("qr") }));
    EXPECT_EQ(BoardPaymentNotifier::mapPaymentResult(
                  PaymentResultModel::redirect({ "u", QStringLiteral("url"), std::nullopt })),
              (PaymentCheckoutResult { 1, QStringLiteral("u") }));
    // A refusal is thrown, not returned. With a reason, "closed" becomes "Payment failed: closed";
    // without one, the user gets a fixed text in place of a bare prefix.
    for (const QString& message : { QString(), QStringLiteral("closed") }) {
        try {
            BoardPaymentNotifier::mapPaymentResult(PaymentResultModel::failed({ message, std::nullopt, std::nullopt }));
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      message.isEmpty() ? localizedText(msg::paymentRejectedNoReason)
                                        : QStringLiteral("Payment failed: closed"));
        }
    }
}
