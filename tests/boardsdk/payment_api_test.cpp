// Payment methods against the stand-in panel of either kind, and the
// checkout result record.

#include "boardsdk/payment_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class PaymentApiTest : public test::SignedInPanelTest {
protected:
    PaymentApi& api() { return sdk.payment(); }
};

TEST_P(PaymentApiTest, MethodsWithFeesAndLimits)
{
    const auto methods = await(api().getPaymentMethods());
    ASSERT_EQ(methods.size(), 2);
    EXPECT_EQ(methods.at(0).id, "1");
    EXPECT_EQ(methods.at(1).handlingFeeFixed, 100);
    EXPECT_TRUE(methods.at(0).isAvailable);
    if (xboard()) {
        // XBoard methods are identified by their id, V2Board ones by their name. The second
        // argument of PaymentMethodModel::read makes that choice: true takes the id.
        EXPECT_EQ(methods.at(0).paymentMethod, "1");
        EXPECT_EQ(methods.at(0).handlingFeePercent, 0.6); // from "fee_percent"
        EXPECT_EQ(methods.at(0).minAmount, 100);
        EXPECT_EQ(methods.at(0).maxAmount, 500000);
        EXPECT_EQ(methods.at(1).config, (Json { { "currency", "usd" } }));
        EXPECT_EQ(methods.at(1).description, "Cards");
    } else {
        EXPECT_EQ(methods.at(0).paymentMethod, "支付宝");
        EXPECT_EQ(methods.at(0).handlingFeePercent, 0.6); // from text
        EXPECT_FALSE(methods.at(0).minAmount);
        // The port is not part of the check, only the start and end of the address. The empty
        // fallback turns a missing icon into a failed check instead of a bad dereference.
        const QString icon = methods.at(1).icon.value_or(QString());
        EXPECT_TRUE(icon.startsWith("http://127.0.0.1:") && icon.endsWith("/guide/stripe.svg")) << icon.toStdString();
    }
}

TEST_P(PaymentApiTest, EmptyAndMalformedAnswers)
{
    panel->stub("/user/order/getPaymentMethod", Json { { "data", Json() } });
    EXPECT_TRUE(await(api().getPaymentMethods()).isEmpty());
    // A single method with an unreadable icon fails the whole list.
    panel->stub("/user/order/getPaymentMethod", Json { { "data", Json::array({ Json { { "icon", 5 } } }) } });
    EXPECT_TRUE(failureOf(api().getPaymentMethods())
                    .startsWith(xboard() ? "获取支付方式失败: " : "V2Board 获取支付方式失败: "));
}

TEST(PaymentMethodReading, LooseNumbersAndFlags)
{
    auto read = [](Json json) { return PaymentMethodModel::read(json, false); };
    EXPECT_EQ(read({ { "fee_percent", 1.5 } }).handlingFeePercent, 1.5);
    // When both names are present, "handling_fee_percent" wins over "fee_percent".
    EXPECT_EQ(read({ { "fee_percent", 1.5 }, { "handling_fee_percent", 2 } }).handlingFeePercent, 2.0);
    EXPECT_EQ(read({ { "handling_fee_fixed", "abc" } }).handlingFeeFixed, 0);
    EXPECT_EQ(read({ { "handling_fee_fixed", "100" } }).handlingFeeFixed, 100);
    // Only a real JSON false switches a method off. Null, 0 and the text "false" leave it
    // available.
    for (const Json& available : { Json(), Json(0), Json("false") })
        EXPECT_TRUE(read({ { "is_available", available } }).isAvailable) << available.dump();
    EXPECT_FALSE(read({ { "is_available", false } }).isAvailable);
    EXPECT_EQ(read({ { "id", 3 } }).id, "3");
    EXPECT_EQ(read(Json::object()).id, "");
    EXPECT_EQ(PaymentMethodModel::read({ { "id", 3 }, { "name", "N" } }, true).paymentMethod, "3");
    EXPECT_FALSE(read(Json::object()).minAmount);
    // A missing limit stays empty, unreadable text counts as 0, and a number too large to hold is
    // dropped. Limits are scaled by 100, so "0.5" becomes 50.
    EXPECT_EQ(read({ { "min_amount", "letters" } }).minAmount, 0);
    EXPECT_EQ(read({ { "min_amount", "0.5" } }).minAmount, 50);
    EXPECT_FALSE(read({ { "max_amount", 1e300 } }).maxAmount);
    EXPECT_THROW(read({ { "config", "x" } }), std::invalid_argument);
}

TEST(PaymentResult, CasesTextAndJson)
{
    const auto paid = PaymentResultModel::success({ {}, QStringLiteral("Payment successful"), {} });
    // Absent fields are written as null instead of being left out, and "runtimeType" names the
    // case.
    EXPECT_EQ(paid.toJson(),
              (Json { { "transactionId", nullptr },
                      { "message", "Payment successful" },
                      { "extra", nullptr },
                      { "runtimeType", "success" } }));
    EXPECT_TRUE(paid.toString().startsWith("PaymentResultModel.success(transactionId: null, message: Payment"));
    const auto qr = PaymentResultModel::redirect({ "qr-content", QStringLiteral("qrcode"), {} });
    EXPECT_TRUE(qr.toString().startsWith("PaymentResultModel.redirect(url: qr-content"));
    // One handler per case, in the order success, redirect, failed; all three must return the same
    // type.
    const QString method = qr.when([](auto&&...) { return QString("paid"); },
                                   [](const QString&, const auto& m, const auto&) { return *m; },
                                   [](auto&&...) { return QString("failed"); });
    EXPECT_EQ(method, "qrcode");
    EXPECT_EQ(PaymentResultModel::failed({ "no", {}, {} }).toJson()["runtimeType"], "failed");
    EXPECT_NE(qr, paid);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PaymentApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
