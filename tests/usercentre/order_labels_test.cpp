/*
 * Checks the helpers that turn a raw order into what a user reads, and the rule that picks a
 * payment method without asking. Most checks are tables of an input and its expected result,
 * walked in a loop that names the failing row. One order is also changed field by field, so each
 * later check depends on the assignments before it. Absent values run through all the tests,
 * because they must give a readable fallback or a refusal.
 */
#include "l10n/localization.h"
#include "support/qt_printers.h"
#include "usercentre/order_labels.h"
#include "usercentre/order_payment_method.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using usercentre::orderAmountText;
using usercentre::orderPeriodText;
using usercentre::orderStatusLabel;

class OrderLabels : public ::testing::Test {
protected:
    // The expected texts are English and the localization object is shared, so the language is set
    // before each test instead of relying on what ran earlier.
    void SetUp() override { Localization::instance().applyLanguageSetting(QStringLiteral("en")); }
};

TEST_F(OrderLabels, StatusChipsAndPeriods)
{
    // Labels are compared by translation key and tone, not by shown text. A number outside the
    // known ones, such as 7, and an absent status both fall back to the same grey label.
    const std::tuple<std::optional<qint64>, const char*, const char*> statuses[] = {
        { 0, "orderStatusPending", "orange" },          { 1, "orderStatusActivating", "blue" },
        { 2, "orderStatusCancelled", "grey" },          { 3, "orderStatusCompleted", "green" },
        { 4, "orderStatusOffset", "purple" },           { 7, "orderStatusUnknown", "grey" },
        { std::nullopt, "orderStatusUnknown", "grey" },
    };
    for (const auto& [status, key, tone] : statuses) {
        // The -1 only lets an absent status be printed in the trace; the helper itself still
        // receives the empty optional.
        SCOPED_TRACE(status.value_or(-1));
        EXPECT_EQ(orderStatusLabel(status).key, QString::fromLatin1(key));
        EXPECT_EQ(orderStatusLabel(status).tone, QString::fromLatin1(tone));
    }

    // A period name without a translation is shown as it came, while an absent one gets a text of
    // its own.
    const std::pair<std::optional<QString>, const char*> periods[] = {
        { QStringLiteral("month_price"), "Monthly" },
        { QStringLiteral("quarter_price"), "Quarterly" },
        { QStringLiteral("half_year_price"), "Semi-annually" },
        { QStringLiteral("year_price"), "Yearly" },
        { QStringLiteral("two_year_price"), "Two-year" },
        { QStringLiteral("three_year_price"), "Three-year" },
        { QStringLiteral("onetime_price"), "One-time" },
        { QStringLiteral("deposit"), "Top up" },
        { QStringLiteral("reset_price"), "Data Reset Pack" },
        { QStringLiteral("weekly_special"), "weekly_special" },
        { std::nullopt, "Unknown Period" },
    };
    for (const auto& [period, shown] : periods)
        EXPECT_EQ(orderPeriodText(period), QString::fromUtf8(shown))
            << period.value_or(QStringLiteral("absent")).toStdString();
}

TEST_F(OrderLabels, TitleAmountTimeAndActions)
{
    // A fresh order has neither plan nor period, so the title falls back to a fixed text.
    boardsdk::OrderModel order;
    EXPECT_EQ(usercentre::orderTitle(order), QStringLiteral("Unknown plan"));
    order.orderPlan = boardsdk::OrderPlanModel { 1, QStringLiteral("Pro"), std::nullopt, std::nullopt };
    EXPECT_EQ(usercentre::orderTitle(order), QStringLiteral("Pro"));
    // The plan is still set here, so this shows that a deposit period takes precedence over the
    // plan name.
    order.period = QStringLiteral("deposit");
    EXPECT_EQ(usercentre::orderTitle(order), QStringLiteral("Top up"));

    // Amounts are in hundredths: 1999 reads 19.99. An absent amount keeps the currency sign and
    // shows a dash, not zero.
    EXPECT_EQ(orderAmountText(1999), QStringLiteral("¥ 19.99"));
    EXPECT_EQ(orderAmountText(std::nullopt), QStringLiteral("¥ -"));
    EXPECT_EQ(orderAmountText(500), QStringLiteral("¥ 5.00"));
    // 2^53 + 1 is 9007199254740993, which a double cannot hold; going through one would give
    // ...992 and lose the last cent.
    EXPECT_EQ(orderAmountText((qint64(1) << 53) + 1), QStringLiteral("¥ 90071992547409.93"));

    // Built in local time and expected in local time, so the result does not depend on the
    // machine's zone. The 7 seconds are cut off.
    const QDateTime local(QDate(2024, 5, 1), QTime(9, 5, 7), Qt::LocalTime);
    EXPECT_EQ(usercentre::orderTimeText(DateTime::fromQDateTime(local)), QStringLiteral("2024-05-01 09:05"));

    // Only an unpaid order with a trade number and a total offers its actions.
    order.status = 0;
    order.totalAmount = 1999;
    EXPECT_FALSE(usercentre::orderAwaitsPayment(order));
    // An empty trade number is refused just like one that was never set.
    order.tradeNo = QString();
    EXPECT_FALSE(usercentre::orderAwaitsPayment(order));
    order.tradeNo = QStringLiteral("2024050112345");
    EXPECT_TRUE(usercentre::orderAwaitsPayment(order));
    order.totalAmount.reset();
    EXPECT_FALSE(usercentre::orderAwaitsPayment(order));
    // The total is put back so that the status is the only thing left to refuse the order in the
    // loop below.
    order.totalAmount = 1999;
    for (qint64 status : { 1, 2, 3, 4 }) {
        order.status = status;
        EXPECT_FALSE(usercentre::orderAwaitsPayment(order)) << status;
    }
}

TEST(OrderPaymentMethod, TheOrdersOwnThenTheOnlyOneThenTheFirstForNothingDue)
{
    // Only the ids are filled in, so the choice is tested on id and list position alone.
    const auto offered = [](std::initializer_list<qint64> ids) {
        QList<account::DomainPaymentMethod> out;
        for (qint64 id : ids) {
            account::DomainPaymentMethod method;
            method.id = id;
            out.append(method);
        }
        return out;
    };
    struct Case {
        const char* name;
        QList<account::DomainPaymentMethod> offered;
        std::optional<qint64> paymentId;
        qint64 amountCents;
        std::optional<qint64> expected; // none: the user is asked
    };
    // With 1999 due, a recorded id wins if it is offered, a single offer is taken even if another
    // id was recorded, and several offers without a match leave the choice open. With 0 or less
    // due the first in list order is taken: { 4, 1 } gives 4, not the lowest id.
    const Case cases[] = {
        { "its own among several", offered({ 1, 2, 3 }), 2, 1999, 2 },
        { "its own gone, several offered", offered({ 1, 3, 4 }), 2, 1999, std::nullopt },
        { "none recorded, several offered", offered({ 1, 2 }), std::nullopt, 1999, std::nullopt },
        { "its own gone, one other offered", offered({ 5 }), 2, 1999, 5 },
        { "nothing due, several offered", offered({ 4, 1 }), std::nullopt, 0, 4 },
        { "below nothing due", offered({ 4, 1 }), 9, -1, 4 },
        { "nothing offered", {}, 2, 1999, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = usercentre::orderPaymentMethodWithoutAsking(c.offered, c.paymentId, c.amountCents);
        // Must stop the test on a mismatch, since the expected id is dereferenced below whenever
        // something was chosen.
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->id, *c.expected);
        }
    }
}

} // namespace
} // namespace kestivo::test
