// The payment views: the waiting overlay's polling under a hand-moved clock,
// the result launcher's classification and guarded browser launch, the
// method selector's acceptance, fees and ranges, the QR code read back from
// the screen, and grabs of every step and dialog, light and dark.

#include "account/models/domain_order.h"
#include "account/models/domain_payment_method.h"
#include "common/async/completer.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/payment/page_payment_waiting.h"
#include "views/payment/payment_method_selector.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"
#include "views/payment/qr_code_view.h"
#include "views/views_state_fixture.h"

#include <QImage>
#include <QTcpServer>

#include <ReadBarcode.h>

#include <gtest/gtest.h>

#include <deque>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;
using account::DomainOrder;
using account::DomainPaymentMethod;
using payment::PaymentStep;

/// The panel's order reads, answered by the test one at a time (or all
/// with the same status).
struct OrderReads {
    // Reads still without an answer, oldest first. The queue and the suspended read share each
    // completer, so it stays alive after leaving the queue.
    std::deque<std::shared_ptr<Completer<std::optional<qint64>>>> waiting;
    // While this is set a read finishes at once and queues nothing. It is looked up at each read,
    // so a test can change the answer between two moves of the clock.
    std::optional<qint64> autoAnswer;
    int count = 0;

    // The returned function counts and queues through this object, which must therefore outlive
    // the dependencies that hold it. The count rises before the read can suspend, so tests see a
    // read as soon as it starts.
    std::function<QCoro::Task<std::optional<qint64>>(QString)> reader()
    {
        return [this](QString) -> QCoro::Task<std::optional<qint64>> {
            ++count;
            if (autoAnswer)
                co_return *autoAnswer;
            auto done = Completer<std::optional<qint64>>::create();
            waiting.push_back(done);
            co_return co_await done->future();
        };
    }
    void answer(std::optional<qint64> status)
    {
        // A failed assertion returns from this helper only, which keeps front() off an empty queue
        // while the calling test goes on.
        ASSERT_FALSE(waiting.empty());
        auto next = waiting.front();
        // The entry leaves the queue before it is completed, because completing it may resume code
        // that starts another read and pushes to the same queue.
        waiting.pop_front();
        next->complete(status);
        // Lets continuations posted to the event loop run, so the caller can check the effects of
        // the answer right away.
        QCoreApplication::processEvents();
    }
};

class PaymentWaitingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is one shared instance, so each test gives it a fresh set of dependencies
        // tied to this fixture's clock, counters and lists.
        PaymentWaitingDeps deps;
        deps.scheduler = &clock;
        deps.readOrderStatus = reads.reader();
        deps.cancelOrder = [this](QString tradeNo) -> QCoro::Task<> {
            cancelled << tradeNo;
            co_return;
        };
        // The answer is looked up when the question is asked, so a test sets it just before
        // cancelling. An empty value stands for a question closed without a choice.
        deps.confirmCancel = [this]() -> QCoro::Task<std::optional<bool>> { co_return cancelAnswer; };
        deps.refreshAfterPayment = [this] { ++refreshes; };
        deps.toast = [this](const QString& text, ToastKind) { toasts << text; };
        manager().setDeps(deps);
    }
    void TearDown() override
    {
        // The overlay goes first, while its clock and callbacks still exist. The dependencies are
        // then emptied because they point into this fixture, which is about to be destroyed.
        manager().hide();
        manager().setDeps({});
    }
    static PaymentWaitingManager& manager() { return *PaymentWaitingManager::instance(); }
    // Brings up an overlay that is already polling: the move to the waiting step makes the first
    // read at once, so one read is pending on return unless an automatic answer is set.
    void showWaiting(const QString& tradeNo = QStringLiteral("T1"))
    {
        manager().show([this] { ++closes; }, [this] { ++successes; }, tradeNo);
        manager().updateStep(PaymentStep::waitingPayment);
    }

    // Time moves only when a test advances it, so thirty minutes of polling pass without real
    // waiting.
    ManualScheduler clock;
    OrderReads reads;
    std::optional<bool> cancelAnswer;
    QStringList cancelled;
    QStringList toasts;
    int closes = 0;
    int successes = 0;
    int refreshes = 0;
};

TEST_F(PaymentWaitingTest, ReadsAtOnceThenEveryThreeSecondsNeverTwoAtATime)
{
    // The overlay comes up before an order number exists, and the number arrives during order
    // creation. Neither that nor the number starts a read; only the waiting step does.
    manager().show([this] { ++closes; }, [this] { ++successes; });
    manager().updateStep(PaymentStep::createOrder);
    manager().updateTradeNo(QStringLiteral("T1"));
    EXPECT_EQ(reads.count, 0);
    manager().updateStep(PaymentStep::waitingPayment);
    EXPECT_EQ(reads.count, 1);
    // A tick while the read runs is dropped.
    clock.advance(3s);
    EXPECT_EQ(reads.count, 1);
    reads.answer(0);
    clock.advance(3s);
    EXPECT_EQ(reads.count, 2);
    reads.answer(1);
    // Return to the window: a read at once.
    manager().overlay()->applicationResumed();
    EXPECT_EQ(reads.count, 3);
    reads.answer(0);
    // The answers 0 and 1 came from automatic reads, so they neither raise a toast nor end the
    // wait.
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(closes + successes, 0);
}

TEST_F(PaymentWaitingTest, IHavePaidDuringACheckFoldsIntoItAndIsAnswered)
{
    showWaiting();
    ASSERT_EQ(reads.count, 1);
    // The first read is still open, so the press joins it instead of starting a second. The button
    // is not marked as checking, but the answer to that read now raises a toast.
    manager().overlay()->iHavePaid();
    EXPECT_EQ(reads.count, 1);
    EXPECT_FALSE(manager().overlay()->manualChecking());
    reads.answer(1);
    EXPECT_EQ(toasts, QStringList { localizedText(msg::paymentReceivedActivating) });

    // Its own check disables the button until the answer.
    toasts.clear();
    manager().overlay()->iHavePaid();
    EXPECT_EQ(reads.count, 2);
    EXPECT_TRUE(manager().overlay()->manualChecking());
    reads.answer(0);
    EXPECT_FALSE(manager().overlay()->manualChecking());
    EXPECT_EQ(toasts, QStringList { localizedText(msg::paymentNotDetectedYet) });
    // An automatic check after it is silent.
    clock.advance(3s);
    // An empty answer, a read without a status, leaves the wait running, and the toast count stays
    // at the one from the press before.
    reads.answer(std::nullopt);
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(PaymentWaitingTest, CancelledOrDiscountedClosesOnceWithoutAToast)
{
    // Both statuses close the overlay through the close callback, not the success one.
    for (qint64 status : { 2, 4 }) {
        closes = 0;
        showWaiting();
        reads.answer(status);
        EXPECT_EQ(closes, 1) << status;
        EXPECT_EQ(manager().overlay(), nullptr);
        // Ten seconds would hold three more ticks, so a count that stays at 1 shows that polling
        // ended with the overlay.
        clock.advance(10s);
        EXPECT_EQ(reads.count, 1);
        reads.count = 0;
    }
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(successes, 0);
}

TEST_F(PaymentWaitingTest, AfterThirtyMinutesOneFinalCheckAndTheToastOfTheLastStatus)
{
    for (qint64 last : { 1, 0 }) {
        toasts.clear();
        closes = 0;
        reads.count = 0;
        // Reads must answer themselves here: one advance covers hundreds of ticks, and a read left
        // open would make the later ticks drop.
        reads.autoAnswer = last;
        showWaiting();
        clock.advance(30min);
        // The tick at 30 minutes still checks: 1 at once and 600 ticks.
        EXPECT_EQ(reads.count, 601);
        EXPECT_EQ(closes, 0);
        // The tick after the limit makes read 602, the final one, and closes the overlay. The
        // toast follows that status: 1 says the payment was received, 0 says the order is not
        // paid.
        clock.advance(3s);
        EXPECT_EQ(reads.count, 602);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(
            toasts,
            QStringList { localizedText(last == 1 ? msg::paymentReceivedActivating : msg::orderNotPaidCheckLater) });
        // Nothing is left on the clock, so the polling timer has ended along with the overlay.
        EXPECT_EQ(clock.pending(), 0u);
    }
    // A final check that finds the order completed ends in success.
    reads.autoAnswer.reset();
    // With the automatic answer cleared, the first read waits in the queue and is answered by
    // hand. Status 0 then carries the wait to the limit, and the switch to 3 reaches only the
    // final check.
    reads.count = 0;
    toasts.clear();
    showWaiting();
    reads.answer(0);
    reads.autoAnswer = 0;
    clock.advance(30min);
    reads.autoAnswer = 3;
    clock.advance(3s);
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(PaymentWaitingTest, ASettledOrderEndsInSuccessAndTheAccountIsReadAgain)
{
    showWaiting();
    reads.answer(0);
    clock.advance(3s);
    reads.answer(3);
    // Status 3 goes to the success callback alone. The close callback stays untouched and the
    // account is refreshed exactly once.
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(manager().overlay(), nullptr);
    // Nine seconds would be three more ticks, but the two reads made before the end stay the only
    // ones.
    clock.advance(9s);
    EXPECT_EQ(reads.count, 2);
}

// The waiting words name what the user pays through, and each way polls.
TEST_F(PaymentWaitingTest, TheWaitingWordsFollowWhatWasShown)
{
    const std::vector<std::pair<PaymentWaitTarget, TextKey>> cases {
        { PaymentWaitTarget::paymentPage, msg::paymentPageOpenedNotice },
        { PaymentWaitTarget::qrCode, msg::paymentQrShownNotice },
        { PaymentWaitTarget::activation, msg::paymentReceivedActivating },
    };
    for (const auto& [target, words] : cases) {
        SCOPED_TRACE(words.name().toStdString());
        reads.autoAnswer = 0;
        // The count is not reset between the cases, so each one compares with its own starting
        // value.
        const int before = reads.count;
        manager().show([] {}, [] {}, QStringLiteral("T1"));
        manager().updateStep(PaymentStep::verifyPayment);
        // Naming the target is enough to move the overlay from verification to waiting and to make
        // the first read, with no separate step update.
        manager().waitFor(target);
        ASSERT_NE(manager().overlay(), nullptr);
        EXPECT_TRUE(manager().overlay()->waiting());
        EXPECT_EQ(manager().overlay()->description(), localizedText(words));
        EXPECT_EQ(reads.count, before + 1);
        manager().hide();
    }
    EXPECT_NE(localizedText(msg::paymentQrShownNotice), localizedText(msg::paymentPageOpenedNotice));
}

// A payment the panel has received shows as such at the next automatic read,
// and the completed order ends the wait at the read after, without "I've Paid".
TEST_F(PaymentWaitingTest, ThePanelsProgressShowsAtTheNextReadWithoutAPress)
{
    manager().show([this] { ++closes; }, [this] { ++successes; }, QStringLiteral("T1"));
    // Starts polling at once, so the three reads fall at 0, 3 and 6 seconds and are answered 0, 1
    // and 3.
    manager().waitFor(PaymentWaitTarget::qrCode);
    reads.answer(0);
    EXPECT_EQ(manager().overlay()->description(), localizedText(msg::paymentQrShownNotice));
    clock.advance(3s);
    reads.answer(1);
    ASSERT_NE(manager().overlay(), nullptr);
    EXPECT_EQ(manager().overlay()->description(), localizedText(msg::paymentReceivedActivating));
    EXPECT_TRUE(toasts.isEmpty());
    clock.advance(3s);
    reads.answer(3);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(reads.count, 3);
}

TEST_F(PaymentWaitingTest, ANewOverlayNeverCallsTheOldCallbacks)
{
    int oldCloses = 0;
    // Both old callbacks raise the same counter, so a stray call to either one shows up.
    manager().show([&] { ++oldCloses; }, [&] { ++oldCloses; }, QStringLiteral("A"));
    manager().updateStep(PaymentStep::waitingPayment);
    ASSERT_EQ(reads.count, 1);
    showWaiting(QStringLiteral("B"));
    // The second overlay makes its own read although the first one's is still open. The queue now
    // holds the read for A, then the one for B.
    ASSERT_EQ(reads.count, 2);
    // The first overlay's read ends with a finishing status, then a paid one.
    reads.answer(2);
    // Status 2 would close a current overlay, but it answered the read of the replaced one, so B
    // stays up and no old callback runs.
    EXPECT_EQ(oldCloses, 0);
    EXPECT_NE(manager().overlay(), nullptr);
    reads.answer(0);
    EXPECT_EQ(closes, 0);
}

TEST_F(PaymentWaitingTest, APagesOverlayAndQuestionActOnlyWhileThePageIsThere)
{
    // Held by pointer so that the test can destroy the page while its overlay is still up.
    auto page = std::make_unique<QObject>();
    int pageCloses = 0;
    int pageSuccesses = 0;
    const PagePaymentWaiting waiting(
        page.get(), [&] { ++pageCloses; }, [&] { ++pageSuccesses; });
    int asked = 0;
    // Starts as true, so the check below fails if the question is never asked.
    bool overlayDuringQuestion = true;
    bool answer = true;
    const payment::ConfirmRecentOrders confirm
        = waiting.confirmRecentOrders([&](QList<DomainOrder>) -> QCoro::Task<bool> {
              ++asked;
              overlayDuringQuestion = manager().overlay() != nullptr;
              co_return answer;
          });

    // Cancelling the recent orders brings the overlay back at order creation.
    waiting.show(QStringLiteral("T1"));
    // The overlay that was up is hidden while the question runs, then shown again because the
    // answer was yes.
    EXPECT_TRUE(await(confirm({})));
    EXPECT_FALSE(overlayDuringQuestion);
    ASSERT_NE(manager().overlay(), nullptr);
    EXPECT_EQ(manager().overlay()->step(), PaymentStep::createOrder);
    // Keeping them leaves it hidden.
    answer = false;
    EXPECT_FALSE(await(confirm({})));
    EXPECT_EQ(manager().overlay(), nullptr);

    waiting.show(QStringLiteral("T1"));
    manager().overlay()->confirmSuccess();
    EXPECT_EQ(pageSuccesses, 1);

    // The page goes while its overlay is up: the overlay's ends reach nothing,
    // and neither the overlay nor the question comes back for it.
    waiting.show(QStringLiteral("T2"));
    // From here the page is gone. The overlay already up can still be ended, but its success is
    // not counted, and a new request to show one is ignored.
    page.reset();
    manager().overlay()->confirmSuccess();
    waiting.show(QStringLiteral("T3"));
    EXPECT_EQ(manager().overlay(), nullptr);
    answer = true;
    // The answer is no without the question being asked, even though it would have said yes: the
    // asked count stays at the 2 from before.
    EXPECT_FALSE(await(confirm({})));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(pageSuccesses, 1);
    EXPECT_EQ(pageCloses, 0);
}

TEST_F(PaymentWaitingTest, OnlyAConfirmedCancellationCancelsAndCloses)
{
    showWaiting();
    reads.answer(0);
    // A question closed without a choice and an explicit no are treated alike: nothing is
    // cancelled and the overlay stays.
    for (std::optional<bool> answer : { std::optional<bool>(), std::optional<bool>(false) }) {
        cancelAnswer = answer;
        manager().overlay()->cancelOrder();
        QCoreApplication::processEvents();
        EXPECT_TRUE(cancelled.isEmpty());
        EXPECT_NE(manager().overlay(), nullptr);
    }
    // The next tick still reads, so the two declined cancellations did not stop the polling.
    clock.advance(3s);
    EXPECT_EQ(reads.count, 2);
    reads.answer(0);
    cancelAnswer = true;
    manager().overlay()->cancelOrder();
    QCoreApplication::processEvents();
    // The trade number given when the overlay was shown is the one cancelled, and the overlay then
    // ends through its close callback.
    EXPECT_EQ(cancelled, QStringList { QStringLiteral("T1") });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(manager().overlay(), nullptr);
}

TEST(PaymentResultLaunch, ClassifiesEveryResult)
{
    struct Case {
        int type;
        QVariant data;
        PaymentResultKind kind;
    };
    // Type -1 is done whatever the data holds. Type 0 needs a text that is not empty. The other
    // types tried redirect when given an address, as 7 does, and are invalid with no data or a
    // number.
    for (const Case& c : std::initializer_list<Case> {
             { -1, true, PaymentResultKind::done },
             { -1, QVariant(), PaymentResultKind::done },
             { 0, QStringLiteral("qr"), PaymentResultKind::qrCode },
             { 0, QString(), PaymentResultKind::invalid },
             { 7, QStringLiteral("https://pay.test/x"), PaymentResultKind::redirect },
             { 1, QVariant(), PaymentResultKind::invalid },
             { 1, 12, PaymentResultKind::invalid },
         })
        EXPECT_EQ(int(classifyPaymentResult(c.type, c.data)), int(c.kind))
            << c.type << ' ' << c.data.toString().toStdString();
}

TEST(PaymentResultLaunch, OnlyWebAddressesOpenAndAFailingOpenerCopies)
{
    auto& launcher = PaymentResultLauncher::instance();
    QList<QUrl> opened;
    QStringList copied;
    QStringList toasts;
    bool openerWorks = true;
    launcher.openUrl = [&](const QUrl& url) {
        opened << url;
        return openerWorks;
    };
    launcher.copyText = [&](const QString& text) { copied << text; };
    launcher.toast = [&](const QString& text, ToastKind) { toasts << text; };
    QObject page;
    // The scheme is accepted in capitals, and QUrl lowers the host, which is why the check below
    // expects pay.test.
    EXPECT_TRUE(launcher.launch(&page, 1, QStringLiteral("HTTPS://Pay.test/a?b=1")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), QStringLiteral("pay.test"));
    // None of these is a web address with its scheme; pay.test/a lacks one altogether. Each launch
    // returns false before the opener, the clipboard or a toast is touched.
    for (const char* unsafe : { "file:///etc/passwd", "javascript:alert(1)", "pay.test/a", "mailto:a@b.test", "" }) {
        EXPECT_FALSE(PaymentUrlGuard::isSafe(QString::fromUtf8(unsafe))) << unsafe;
        EXPECT_FALSE(launcher.launch(&page, 1, QString::fromUtf8(unsafe))) << unsafe;
    }
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    openerWorks = false;
    // The blanks around the address are trimmed before use, as the copied text shows. A failing
    // opener still counts as a handled launch: the link is copied, the user is told, and true is
    // returned.
    EXPECT_TRUE(launcher.launch(&page, 1, QStringLiteral(" http://pay.test/b ")));
    EXPECT_EQ(copied, QStringList { QStringLiteral("http://pay.test/b") });
    EXPECT_EQ(toasts, QStringList { localizedText(msg::paymentLinkCopied) });
    // Paid: nothing shown.
    EXPECT_TRUE(launcher.launch(&page, -1, true));
    // The failed attempt was recorded too, so two addresses were tried in all and the paid result
    // added none.
    EXPECT_EQ(opened.size(), 2);
}

// Builds a method with optional bounds, where an empty one means no limit on that side. The
// percentage is in percent, and the fixed fee travels in the metadata in cents, so 50 shows as
// ¥0.50.
DomainPaymentMethod method(std::optional<double> min, std::optional<double> max, double percent = 0,
                           double fixedCents = 0)
{
    DomainPaymentMethod m;
    m.name = QStringLiteral("Pay");
    m.minAmount = min;
    m.maxAmount = max;
    m.feePercentage = percent;
    m.metadata = Json { { "handling_fee_fixed_cents", fixedCents } };
    return m;
}

TEST(PaymentMethodSelection, BoundsFeesAndRanges)
{
    const auto bounded = method(10, 500);
    // Both bounds are inclusive, and 0 passes although it lies below the minimum of 10, because it
    // means no amount is known yet.
    for (double amount : { 10.0, 500.0, 0.0 })
        EXPECT_TRUE(PaymentMethodSelector::acceptsAmount(bounded, amount)) << amount;
    for (double amount : { 9.99, 500.01 })
        EXPECT_FALSE(PaymentMethodSelector::acceptsAmount(bounded, amount)) << amount;
    EXPECT_EQ(PaymentMethodSelector::amountRange(bounded), QStringLiteral("¥10.00 ~ ¥500.00"));
    EXPECT_EQ(PaymentMethodSelector::amountRange(method(std::nullopt, 200)), QStringLiteral("≤ ¥200.00"));
    EXPECT_EQ(PaymentMethodSelector::amountRange(method(10, std::nullopt)), QStringLiteral("≥ ¥10.00"));
    EXPECT_EQ(PaymentMethodSelector::amountRange(method(std::nullopt, std::nullopt)), std::nullopt);

    EXPECT_EQ(PaymentMethodSelector::feeLine(method(std::nullopt, std::nullopt), 10), std::nullopt);
    // With an amount the fee is worked out: 2.5% of 10 is 0.25, which makes 10.25 due.
    EXPECT_EQ(PaymentMethodSelector::feeLine(method(std::nullopt, std::nullopt, 2.5), 10),
              QStringLiteral("Handling fee ¥0.25  ·  Amount Due ¥10.25"));
    // Without an amount there is nothing to work out, so the line shows the rates themselves, with
    // 50 cents written as ¥0.50.
    EXPECT_EQ(PaymentMethodSelector::feeLine(method(std::nullopt, std::nullopt, 1, 50), 0),
              QStringLiteral("Handling fee: 1.0% + ¥0.50"));
    EXPECT_EQ(PaymentMethodSelector::feeLine(method(std::nullopt, std::nullopt, 2.5, 100), 0),
              QStringLiteral("Handling fee: 2.5% + ¥1.00"));

    // Amount 0: every method takes it, the rates show, no warning.
    PaymentMethodSelectorModel free({ bounded, method(std::nullopt, std::nullopt, 1, 50) }, 0);
    EXPECT_FALSE(free.noneAccepts());
    EXPECT_EQ(free.rows().at(1).toMap().value("subtitle").toString(), QStringLiteral("Handling fee: 1.0% + ¥0.50"));
    // No method is chosen in advance, so confirming needs a choice even when every row is
    // accepted.
    EXPECT_FALSE(free.canConfirm());
    free.choose(0);
    EXPECT_TRUE(free.canConfirm());

    // None of three takes the amount: the warning row, and Confirm stays off.
    PaymentMethodSelectorModel none({ bounded, bounded, method(std::nullopt, 5) }, 600);
    // The amount of 600 is above all three maximums, 500, 500 and 5.
    EXPECT_TRUE(none.noneAccepts());
    const QVariantMap refused = none.rows().at(0).toMap();
    EXPECT_FALSE(refused.value("accepted").toBool());
    EXPECT_TRUE(refused.value("refusedRange").toBool());
    EXPECT_EQ(refused.value("subtitle").toString(),
              QStringLiteral("Accepted amount for this method: ¥10.00 ~ ¥500.00"));
    // Choosing a refused row is ignored: the selection stays at -1, so there is no chosen method
    // to hand back.
    none.choose(1);
    EXPECT_EQ(none.selected(), -1);
    EXPECT_FALSE(none.canConfirm());
    EXPECT_EQ(none.chosen(), std::nullopt);
}

TEST(RecentPendingOrder, NewestOrderMinutesAmountAndKind)
{
    const DateTime now = DateTime::fromQDateTime(QDateTime::fromSecsSinceEpoch(1750000000));
    // Builds an order placed the given number of seconds before the fixed time; a negative number
    // puts it in the future.
    auto order = [&](qint64 secondsAgo, const char* period, std::optional<QString> plan) {
        DomainOrder o;
        o.createdAt = DateTime::fromQDateTime(QDateTime::fromSecsSinceEpoch(1750000000 - secondsAgo));
        o.period = QString::fromUtf8(period);
        o.planName = std::move(plan);
        o.totalAmount = 1990;
        return o;
    };
    // The newest order wins by its creation time, not its place in the list. It is 359 seconds
    // old, which counts as 5 whole minutes, and its total of 1990 cents reads 19.90.
    const auto summary = summarizeRecentPendingOrders(
        { order(3600, "month_price", std::nullopt), order(5 * 60 + 59, "month_price", QStringLiteral("Pro")) }, now);
    EXPECT_EQ(summary.minutes, 5);
    EXPECT_EQ(summary.amount, QStringLiteral("19.90"));
    EXPECT_EQ(summary.kind, QStringLiteral("Plan「Pro」"));
    // An order dated two minutes ahead, as with clocks that disagree, shows 0 minutes and not a
    // negative number.
    EXPECT_EQ(summarizeRecentPendingOrders({ order(-120, "deposit", std::nullopt) }, now).minutes, 0);
    EXPECT_EQ(summarizeRecentPendingOrders({ order(60, "deposit", std::nullopt) }, now).kind,
              QStringLiteral("Account top-up"));
    // An empty plan name counts as no name, so the brackets are left out.
    EXPECT_EQ(summarizeRecentPendingOrders({ order(60, "month_price", QString()) }, now).kind, QStringLiteral("Plan"));
}

/// The overlay host with a page under it, in the shipped skin.
class PaymentViews : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        // No cancel question is supplied here, so pressing cancel brings up the real dialog, which
        // the walk through the steps then taps.
        PaymentWaitingDeps deps;
        deps.scheduler = &clock;
        deps.readOrderStatus = reads.reader();
        PaymentWaitingManager::instance()->setDeps(deps);
        auto& launcher = PaymentResultLauncher::instance();
        launcher.copyText = [this](const QString& text) { copied << text; };
        launcher.toast = [](const QString&, ToastKind) {};
    }
    void TearDown() override
    {
        // Overlay and dialogs are taken down and given time to leave before the base fixture ends
        // the scene. The language is shared by the whole process, so it goes back to English for
        // later tests.
        PaymentWaitingManager::instance()->hide();
        PaymentWaitingManager::instance()->setDeps({});
        DialogService::instance()->closeAll();
        settle(300);
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    }
    bool open(bool dark, const QString& language)
    {
        // Language, skin and brightness are set before loading, so the scene is built with them
        // from the start.
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        return load("OverlayHost {\n"
                    "  anchors.fill: parent\n"
                    "  Rectangle { anchors.fill: parent; color: Theme.shellBackground }\n"
                    "  PaymentWaitingLayer { anchors.fill: parent }\n"
                    "}\n",
                    QSize(420, 760));
    }
    QString suffix(bool dark, const QString& language) const
    {
        return (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
    }

    ManualScheduler clock;
    OrderReads reads;
    QStringList copied;
};

// Most runs never wait for a payment: the overlay is made when one first
// waits, and kept for the next.
TEST_F(PaymentViews, TheWaitingOverlayIsMadeWhenAPaymentFirstWaits)
{
    ASSERT_TRUE(open(false, QStringLiteral("en")));
    EXPECT_EQ(find("payment-waiting-overlay"), nullptr);
    auto* manager = PaymentWaitingManager::instance();
    manager->show([] {}, [] {}, QStringLiteral("T1"));
    // Long enough for the fade to finish, since the opacity is checked for exactly 1 below.
    settle(900);
    QQuickItem* overlay = find("payment-waiting-overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_DOUBLE_EQ(overlay->opacity(), 1.0);
    EXPECT_NE(find("payment-cancel"), nullptr);
    manager->hide();
    settle(100);
    EXPECT_FALSE(overlay->isVisible());
    manager->show([] {}, [] {}, QStringLiteral("T2"));
    settle(100);
    // The same item comes back for the second order, so it was hidden and not destroyed.
    EXPECT_EQ(find("payment-waiting-overlay"), overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_LT(overlay->opacity(), 1.0) << "the next overlay fades in again";
}

TEST_F(PaymentViews, EveryStepAndDialogLightAndDarkInBothLanguages)
{
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            SCOPED_TRACE((suffix(dark, language)).toStdString());
            ASSERT_TRUE(open(dark, language));
            auto* manager = PaymentWaitingManager::instance();
            manager->show([] {}, [] {}, QStringLiteral("T1"));
            for (PaymentStep step : enumValues<PaymentStep>()) {
                manager->updateStep(step);
                settle(900);
                grab(QStringLiteral("payment_step_") + enumName(step) + suffix(dark, language));
                if (step == PaymentStep::waitingPayment) {
                    // The cancel confirmation over the overlay.
                    auto* cancel = find("payment-cancel");
                    ASSERT_NE(cancel, nullptr);
                    tap(cancel);
                    settle(300);
                    ASSERT_NE(find("cancel-order-return"), nullptr);
                    grab(QStringLiteral("payment_cancel_confirm") + suffix(dark, language));
                    // Leaves the confirmation without cancelling, so the overlay is still there
                    // for the steps that follow.
                    tap(find("cancel-order-return"));
                    settle(300);
                    ASSERT_NE(manager->overlay(), nullptr);
                    // The waiting step left one read open. Answering 0 keeps the wait going, and
                    // empties the queue so that the next round does not answer an old read.
                    reads.answer(0);
                }
            }
            manager->hide();

            // The QR dialog; the code on screen reads back as the checkout text.
            const QString content
                = QStringLiteral("https://qr.alipay.com/bax0") + QString::number(20250601 + int(dark));
            QObject page;
            ASSERT_TRUE(PaymentResultLauncher::instance().launch(&page, 0, content));
            settle(400);
            auto* code = find("payment-qr-code");
            ASSERT_NE(code, nullptr);
            grab(QStringLiteral("payment_qr_dialog") + suffix(dark, language));
            // One byte of grey per pixel is the layout the barcode reader is told to expect below.
            const QImage shot = window->grabWindow().convertToFormat(QImage::Format_Grayscale8);
            // The cut is 8 wider on each side than the code, because a reader needs some blank
            // margin around it.
            const QRectF area
                = code->mapRectToScene(QRectF(0, 0, code->width(), code->height())).adjusted(-8, -8, 8, 8);
            const QImage part = shot.copy(area.toAlignedRect());
            // QImage pads its rows to a multiple of 4 bytes, so the row length is passed apart
            // from the width: a width of 201 takes 204 bytes per row. The reader works on the
            // image's own memory.
            const auto read = ZXing::ReadBarcode(
                { part.constBits(), part.width(), part.height(), ZXing::ImageFormat::Lum, int(part.bytesPerLine()) });
            ASSERT_TRUE(read.isValid());
            EXPECT_EQ(QString::fromStdString(read.text()), content);
            tap(find("payment-qr-copy"));
            EXPECT_EQ(copied.last(), content);
            // Copying the text does not close the dialog. It is then closed twice, to cover a
            // close request that comes when it is already closing.
            EXPECT_TRUE(PaymentResultLauncher::instance().qrDialogOpen());
            PaymentResultLauncher::instance().closeQrDialog();
            PaymentResultLauncher::instance().closeQrDialog();
            settle(300);
            EXPECT_EQ(find("payment-qr-code"), nullptr);

            // The selector with a refused row and one chosen.
            DomainPaymentMethod alipay = method(1, 5000, 0.6);
            alipay.name = QStringLiteral("Alipay");
            DomainPaymentMethod stripe = method(std::nullopt, 200, 2.5, 100);
            stripe.name = QStringLiteral("Stripe");
            auto chosen = PaymentMethodSelector::show({ alipay, stripe }, 250);
            settle(400);
            // Several rows share one object name, so the whole tree is walked. The stack visits
            // later children first, and putting each find at the front restores the order on
            // screen, with the accepted row at 0.
            const QList<QQuickItem*> rows = [&] {
                QList<QQuickItem*> found;
                std::vector<QQuickItem*> todo { root.get() };
                while (!todo.empty()) {
                    QQuickItem* item = todo.back();
                    todo.pop_back();
                    if (item->objectName() == QLatin1String("payment-method-row"))
                        found.prepend(item);
                    for (QQuickItem* child : item->childItems())
                        todo.push_back(child);
                }
                return found;
            }();
            ASSERT_EQ(rows.size(), 2);
            tap(rows.at(0));
            settle(200);
            grab(QStringLiteral("payment_method_selector") + suffix(dark, language));
            tap(find("payment-method-confirm"));
            const auto picked = await(std::move(chosen));
            ASSERT_TRUE(picked);
            EXPECT_EQ(picked->name, QStringLiteral("Alipay"));
            settle(300);

            // The recent-order question: 5 minutes, ¥19.90.
            DomainOrder recent;
            // The extra 10 seconds keep the age above 5 minutes and leave 50 seconds before it
            // would read 6.
            recent.createdAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(-5 * 60 - 10));
            recent.totalAmount = 1990;
            recent.period = QStringLiteral("month_price");
            recent.planName = QStringLiteral("Standard");
            auto answer = showRecentPendingOrderDialog({ recent });
            settle(400);
            auto* body = find("recent-order-body");
            ASSERT_NE(body, nullptr);
            const QString text = body->property("text").toString();
            const QString figures = language == QLatin1String("en") ? QStringLiteral("¥19.90 5 min ago")
                                                                    : QStringLiteral("5 分钟前下过一笔 ¥19.90");
            EXPECT_TRUE(text.contains(figures)) << text.toStdString();
            // Its two long buttons stay inside the window (they wrap).
            for (const char* name : { "recent-order-cancel", "recent-order-wait" }) {
                QQuickItem* button = find(name);
                ASSERT_NE(button, nullptr) << name;
                // Mapped to scene coordinates, so that the edges can be compared with the window's
                // width.
                const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                EXPECT_GE(at.left(), 0) << name;
                EXPECT_LE(at.right(), window->width()) << name;
            }
            grab(QStringLiteral("payment_recent_order") + suffix(dark, language));
            tap(find("recent-order-wait"));
            // Choosing to wait answers false, meaning that the recent order is kept.
            EXPECT_FALSE(await(std::move(answer)));
            settle(300);
            // The scene goes at the end of each round, since the next one loads its own in another
            // brightness or language.
            root.reset();
            settle(100);
        }
    }
}

TEST_F(PaymentViews, ThePanelsNamesInTheDialogsAreTextAndLoadNothing)
{
    // Stands in for an image host on a free local port. Nothing accepts connections here, so any
    // attempt to load the image would stay pending and be seen.
    QTcpServer images;
    ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/p.png\">").arg(images.serverPort());
    ASSERT_TRUE(open(false, QStringLiteral("en")));
    DomainPaymentMethod hostile = method(std::nullopt, std::nullopt);
    hostile.name = image + QStringLiteral("Ali<b>pay</b>");
    auto chosen = PaymentMethodSelector::show({ hostile, method(std::nullopt, std::nullopt) }, 25);
    // Gives an image request time to arrive, so that finding none means something.
    settle(500);
    EXPECT_FALSE(images.hasPendingConnections());
    QQuickItem* row = find("payment-method-row");
    ASSERT_NE(row, nullptr);
    DialogService::instance()->closeAll();
    // Closing the dialogs ends the selection, and its task is awaited so that nothing is left
    // running when the next dialog opens.
    await(std::move(chosen));
    settle(300);

    DomainOrder recent;
    recent.createdAt = DateTime::fromQDateTime(QDateTime::currentDateTime());
    recent.totalAmount = 1990;
    recent.period = QStringLiteral("month_price");
    recent.planName = image + QStringLiteral("Standard");
    auto answer = showRecentPendingOrderDialog({ recent });
    settle(500);
    EXPECT_FALSE(images.hasPendingConnections());
    ASSERT_NE(find("recent-order-body"), nullptr);
    // The tag is still there letter by letter in the dialog's text, next to the check that no
    // request was made for it.
    EXPECT_TRUE(find("recent-order-body")->property("text").toString().contains(image));
    DialogService::instance()->closeAll();
    await(std::move(answer));
    settle(300);
}

TEST(PaymentQr, TextBeyondACodesCapacityIsRefused)
{
    // Encoding returns no value for an empty text or one that is too long. A QR code holds at most
    // 2953 bytes, and 5000 small letters need one byte each.
    EXPECT_TRUE(encodeQr(QStringLiteral("https://pay.test/x")).has_value());
    EXPECT_FALSE(encodeQr(QString()).has_value());
    EXPECT_FALSE(encodeQr(QString(5000, u'x')).has_value());
    // The dialog's model takes the long text without failing and reports that it cannot be shown
    // as a code.
    EXPECT_FALSE(PaymentQrDialogModel(QString(5000, u'x')).encodable());
}

} // namespace
} // namespace kestivo::test
