// The stand-in's subscription header says what the account says, as a real
// panel's does: its traffic, allowance and expiry at the time of the
// download, so a test that renews, expires or drains an account sees the
// client's view of the subscription follow.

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

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray userInfo;
    QJsonObject data() const { return QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject(); }
};

class SubscriptionFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = startStandInPanel(process, { "--port", "0", "--kind", "xboard" });
        ASSERT_GT(port, 0);
        const QJsonObject form { { "email", "demo@kestivo.test" }, { "password", "demo-pass-1" } };
        token = call("/api/v1/passport/auth/login", form).data().value(QStringLiteral("auth_data")).toString();
        ASSERT_FALSE(token.isEmpty());
        const QString address
            = call("/api/v1/user/getSubscribe").data().value(QStringLiteral("subscribe_url")).toString();
        subscribeToken = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("token"));
        ASSERT_FALSE(subscribeToken.isEmpty()) << address.toStdString();
    }
    void TearDown() override { stopStandInPanel(process); }

    Answer call(const QString& path, const std::optional<QJsonObject>& post = std::nullopt) const
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", token.toUtf8());
        QNetworkReply* reply = post ? manager.post(request, QJsonDocument(*post).toJson()) : manager.get(request);
        waitUntil([&] { return reply->isFinished(); }, 15s);
        Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                        reply->rawHeader("subscription-userinfo") };
        delete reply;
        return answer;
    }
    std::string downloadedUserInfo() const
    {
        const Answer answer = call(QStringLiteral("/api/v1/client/subscribe?token=") + subscribeToken);
        EXPECT_EQ(answer.status, 200);
        return answer.userInfo.toStdString();
    }
    void changeAccount(QJsonObject change) const
    {
        change.insert(QStringLiteral("email"), QStringLiteral("demo@kestivo.test"));
        ASSERT_EQ(call(QStringLiteral("/_sim/account"), change).status, 200);
    }

    QProcess process;
    int port = 0;
    QString token;
    QString subscribeToken;
};

TEST_F(SubscriptionFigures, TheHeaderCarriesTheAccountsFiguresAndFollowsTheirChanges)
{
    const QJsonObject plan = call("/api/v1/user/getSubscribe").data();
    const qint64 expiredAt = plan.value(QStringLiteral("expired_at")).toInteger();
    ASSERT_GT(expiredAt, 0);
    EXPECT_EQ(downloadedUserInfo(),
              "upload=1073741824; download=5368709120; total=107374182400; expire=" + std::to_string(expiredAt));

    // Expired and drained: the next download says so.
    changeAccount({ { "expired_at", 1600000000 }, { "download", 0 }, { "transfer_enable", 5 } });
    EXPECT_EQ(downloadedUserInfo(), "upload=1073741824; download=0; total=5; expire=1600000000");

    // An account that never expires has an empty expiry, as a panel writes it.
    changeAccount({ { "expired_at", QJsonValue::Null } });
    EXPECT_EQ(downloadedUserInfo(), "upload=1073741824; download=0; total=5; expire=");

    // A header a test sets for the token still takes the account's place.
    const QJsonObject feed { { "token", subscribeToken }, { "preset", "nodes" }, { "userInfo", "total=7" } };
    ASSERT_EQ(call(QStringLiteral("/_sim/subscription"), feed).status, 200);
    EXPECT_EQ(downloadedUserInfo(), "total=7");
}

} // namespace
} // namespace kestivo::test
