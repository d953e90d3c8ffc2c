// The stand-in's account page routes: check-in only behind its switch (no
// stock panel has it), gift cards with a valid and a used code, the password
// change and its switch that ends the changing sign-in, and the group link.
// The subscription header says what the account card says, as a real
// panel's does: the account's traffic, allowance and expiry at the time of
// the download.

#include "support/async_test.h"
#include "support/stand_in_panel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// Each test starts its own panel process, signs in as the demo account over loopback HTTP and
// compares statuses, JSON bodies and the subscription header. The fixture's call makes the round
// trip and returns one of these by value; post and get put the API prefix in front, while the
// /_sim/ control routes go through call directly. The token is shared state: signIn empties it and
// only returns the new one, so the caller must store the result before asking for a signed-in
// route. Tests change the running panel step by step, so the order of their requests matters.
struct Answer {
    int status = 0;
    QJsonObject body;
    std::string userInfo;
    // A missing or non-object "data" gives an empty object, so chained reads fall back to false, 0
    // or an empty string.
    QJsonObject data() const { return body.value(QStringLiteral("data")).toObject(); }
    QString message() const { return body.value(QStringLiteral("message")).toString(); }
};

class AccountPageRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = startStandInPanel(process, { "--port", "0", "--kind", "xboard" });
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_GT(port, 0);
        token = signIn(QStringLiteral("demo-pass-1"));
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override { stopStandInPanel(process); }

    Answer call(const QString& path, const QJsonObject& post = {}, bool isPost = false) const
    {
        QNetworkAccessManager manager;
        // Keeps a proxy configured for the application or system from catching these loopback
        // requests.
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", token.toUtf8());
        // A non-empty body is enough to make a POST; isPost is for a POST without fields. The
        // check-in passes {} through post(), which sets the flag, and without it the request would
        // go out as a GET.
        QNetworkReply* reply
            = isPost || !post.isEmpty() ? manager.post(request, QJsonDocument(post).toJson()) : manager.get(request);
        // The outcome of the wait is not looked at: with no response in 15 seconds the status
        // attribute is missing and reads as 0, which fails the caller's status check.
        waitUntil([&] { return reply->isFinished(); }, 15s);
        // The values must stand in the order of Answer's members. They are copies, so they outlive
        // the reply; an absent header becomes an empty string.
        Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                        QJsonDocument::fromJson(reply->readAll()).object(),
                        reply->rawHeader("subscription-userinfo").toStdString() };
        // The manager is the reply's parent and dies at the end of this call, so the reply has to
        // go first, while the manager still exists.
        delete reply;
        return answer;
    }
    Answer post(const QString& path, const QJsonObject& body = {}) const
    {
        return call(QStringLiteral("/api/v1") + path, body, true);
    }
    Answer get(const QString& path) const { return call(QStringLiteral("/api/v1") + path); }
    QString signIn(const QString& password)
    {
        // The login must go out without the old sign-in's header. After a refused login the
        // fixture therefore has no token at all.
        token.clear();
        const QJsonObject form { { "email", "demo@kestivo.test" }, { "password", password } };
        return post(QStringLiteral("/passport/auth/login"), form).data().value(QStringLiteral("auth_data")).toString();
    }
    void flip(const char* name, bool on) const
    {
        // ASSERT only leaves this helper, not the test that called it; the failure is still
        // recorded.
        ASSERT_EQ(call(QStringLiteral("/_sim/switch?name=%1&on=%2").arg(QLatin1String(name)).arg(on ? 1 : 0)).status,
                  200);
    }

    QProcess process;
    int port = 0;
    // The login's auth_data, sent back unchanged as the Authorization header; empty means that no
    // header is sent.
    QString token;
};

TEST_F(AccountPageRoutes, CheckInAnswersOnlyBehindItsSwitch)
{
    EXPECT_EQ(get(QStringLiteral("/user/checkin")).status, 404);
    EXPECT_EQ(post(QStringLiteral("/user/checkin")).status, 404);
    flip("checkin", true);
    const Answer status = get(QStringLiteral("/user/checkin"));
    EXPECT_TRUE(status.data().value(QStringLiteral("enabled")).toBool());
    EXPECT_FALSE(status.data().value(QStringLiteral("checked_today")).toBool());
    const Answer first = post(QStringLiteral("/user/checkin"));
    EXPECT_TRUE(first.data().value(QStringLiteral("success")).toBool());
    EXPECT_EQ(first.data().value(QStringLiteral("traffic")).toString(), QStringLiteral("100 MB"));
    EXPECT_TRUE(get(QStringLiteral("/user/checkin")).data().value(QStringLiteral("checked_today")).toBool());
    // The second check-in is refused inside "data", so its message is read from there and not
    // through Answer::message().
    const Answer again = post(QStringLiteral("/user/checkin"));
    EXPECT_FALSE(again.data().value(QStringLiteral("success")).toBool());
    EXPECT_EQ(again.data().value(QStringLiteral("message")).toString(), QStringLiteral("今日已签到"));
    // An unknown switch name answers 400, so a misspelt name in flip() fails its check for 200.
    EXPECT_EQ(call(QStringLiteral("/_sim/switch?name=nonsense&on=1")).status, 400);
}

TEST_F(AccountPageRoutes, GiftCardsRedeemOnceAndTheForksRouteIsBehindItsSwitch)
{
    // Read first so that the later check is on the difference and does not depend on the seeded
    // balance.
    const qint64 before = get(QStringLiteral("/user/info")).data().value(QStringLiteral("balance")).toInteger();
    const Answer used = post(QStringLiteral("/user/gift-card/redeem"), { { "code", "KESTIVO-GIFT-USED" } });
    EXPECT_EQ(used.status, 400);
    EXPECT_EQ(used.message(), QStringLiteral("该礼品卡已被使用"));
    EXPECT_EQ(post(QStringLiteral("/user/gift-card/redeem"), { { "code", "KESTIVO-GIFT-10" } }).status, 200);
    EXPECT_EQ(get(QStringLiteral("/user/info")).data().value(QStringLiteral("balance")).toInteger(), before + 1000);
    // The code that has just worked is now refused, which shows that redeeming uses it up.
    EXPECT_EQ(post(QStringLiteral("/user/gift-card/redeem"), { { "code", "KESTIVO-GIFT-10" } }).status, 400);

    // This route names its field "giftcard", not "code". The used card suits the check: its
    // refusal text proves that the route was reached, where 404 came before the switch.
    EXPECT_EQ(post(QStringLiteral("/user/redeemgiftcard"), { { "giftcard", "KESTIVO-GIFT-USED" } }).status, 404);
    flip("fork-gift-card", true);
    EXPECT_EQ(post(QStringLiteral("/user/redeemgiftcard"), { { "giftcard", "KESTIVO-GIFT-USED" } }).message(),
              QStringLiteral("该礼品卡已被使用"));
}

TEST_F(AccountPageRoutes, PasswordChangeChecksTheOldOneAndMayEndTheSignIn)
{
    EXPECT_EQ(
        post(QStringLiteral("/user/changePassword"), { { "old_password", "wrong" }, { "new_password", "new-pass-12" } })
            .message(),
        QStringLiteral("旧密码有误"));
    // The old password is right here, so the 422 is about the new one. The next change still
    // succeeds with demo-pass-1, which shows that neither refused attempt altered it.
    EXPECT_EQ(
        post(QStringLiteral("/user/changePassword"), { { "old_password", "demo-pass-1" }, { "new_password", "short" } })
            .status,
        422);
    EXPECT_EQ(post(QStringLiteral("/user/changePassword"),
                   { { "old_password", "demo-pass-1" }, { "new_password", "new-pass-12" } })
                  .status,
              200);
    EXPECT_EQ(get(QStringLiteral("/user/info")).status, 200); // this sign-in stays by default

    flip("password-ends-sessions", true);
    EXPECT_EQ(post(QStringLiteral("/user/changePassword"),
                   { { "old_password", "new-pass-12" }, { "new_password", "newer-pass-3" } })
                  .status,
              200);
    // The fixture still sends the token from before the change, and it is now refused.
    EXPECT_EQ(get(QStringLiteral("/user/info")).status, 403);
    // The password just replaced no longer signs in. This call also empties the token, so the next
    // sign-in has to be stored before the group link is read.
    EXPECT_TRUE(signIn(QStringLiteral("new-pass-12")).isEmpty());
    token = signIn(QStringLiteral("newer-pass-3"));
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(get(QStringLiteral("/user/comm/config")).data().value(QStringLiteral("telegram_discuss_link")).toString(),
              QStringLiteral("https://t.me/kestivo_demo"));
}

TEST_F(AccountPageRoutes, TheSubscriptionHeaderCarriesTheAccountsFiguresAndFollowsTheirChanges)
{
    const QJsonObject plan = get(QStringLiteral("/user/getSubscribe")).data();
    const qint64 expiredAt = plan.value(QStringLiteral("expired_at")).toInteger();
    // A null or missing expiry would read as 0 and stop the test here, before the figure is used
    // in the expected header.
    ASSERT_GT(expiredAt, 0);
    const QString subscribeToken = QUrlQuery(QUrl(plan.value(QStringLiteral("subscribe_url")).toString()))
                                       .queryItemValue(QStringLiteral("token"));
    ASSERT_FALSE(subscribeToken.isEmpty());
    const auto downloaded = [&] {
        const Answer answer = get(QStringLiteral("/client/subscribe?token=") + subscribeToken);
        EXPECT_EQ(answer.status, 200);
        return answer.userInfo;
    };
    // The figures are taken by value, so adding the email that picks the account leaves the
    // caller's object alone.
    const auto change = [&](QJsonObject figures) {
        figures.insert(QStringLiteral("email"), QStringLiteral("demo@kestivo.test"));
        ASSERT_EQ(call(QStringLiteral("/_sim/account"), figures).status, 200);
    };
    // That is 1 GiB up, 5 GiB down and an allowance of 100 GiB: 100 × 1073741824 = 107374182400.
    EXPECT_EQ(downloaded(),
              "upload=1073741824; download=5368709120; total=107374182400; expire=" + std::to_string(expiredAt));

    // Expired and drained: the next download says so.
    change({ { "expired_at", 1600000000 }, { "download", 0 }, { "transfer_enable", 5 } });
    // Upload was not among the changed figures and keeps its value, so a change touches only the
    // members it names.
    EXPECT_EQ(downloaded(), "upload=1073741824; download=0; total=5; expire=1600000000");

    // An account that never expires has an empty expiry, as a panel writes it.
    change({ { "expired_at", QJsonValue::Null } });
    EXPECT_EQ(downloaded(), "upload=1073741824; download=0; total=5; expire=");

    // A header a test sets for the token still takes the account's place.
    const QJsonObject feed { { "token", subscribeToken }, { "preset", "nodes" }, { "userInfo", "total=7" } };
    ASSERT_EQ(call(QStringLiteral("/_sim/subscription"), feed).status, 200);
    EXPECT_EQ(downloaded(), "total=7");
}

} // namespace
} // namespace kestivo::test
