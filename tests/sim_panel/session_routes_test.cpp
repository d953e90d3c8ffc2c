// The stand-in's signed-in devices controls: seeded sessions show in the
// panel's own list, a removal marked as refused answers false and leaves its
// session, every removal's arrival is recorded, and the online count appears
// in the subscription only while switched on.

#include "support/async_test.h"
#include "support/stand_in_panel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// Each test runs a fresh panel of the v2board kind, signed in as the demo account, and sets up its
// state through the /_sim/ control routes. It then reads the effect back through the /api/v1
// routes that a client would use. Both go through call, which sends the stored token when there is
// one and returns just the JSON body. The first test follows session ids from seeding through
// removal to the record of arrivals; the second turns the online count on and off.
class SessionRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = startStandInPanel(process, { "--port", "0", "--kind", "v2board" });
        ASSERT_GT(port, 0);
        const QJsonObject form { { "email", "demo@kestivo.test" }, { "password", "demo-pass-1" } };
        token = call(QStringLiteral("/api/v1/passport/auth/login"), form)
                    .value(QStringLiteral("data"))
                    .toObject()
                    .value(QStringLiteral("auth_data"))
                    .toString();
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override { stopStandInPanel(process); }

    // The status is not passed on. A reply that is no JSON object, or none within 15 seconds,
    // comes back as an empty object, so callers notice a failure by the values they miss.
    QJsonObject call(const QString& path, const std::optional<QJsonObject>& post = std::nullopt) const
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Empty only during the login in SetUp, which therefore goes out without the header.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", token.toUtf8());
        // The presence of the argument decides, not its content: an empty object is still posted.
        QNetworkReply* reply = post ? manager.post(request, QJsonDocument(*post).toJson()) : manager.get(request);
        waitUntil([&] { return reply->isFinished(); }, 15s);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return body;
    }
    // The result is keyed by session id, so keys() gives the ids and value(id) one session's
    // details.
    QJsonObject panelSessions() const
    {
        return call(QStringLiteral("/api/v1/user/getActiveSession")).value(QStringLiteral("data")).toObject();
    }
    // Kept as a QJsonValue because a missing "data" is undefined and differs from false; toBool()
    // would make a failed call look like a refused removal.
    QJsonValue removal(const QString& id) const
    {
        return call(QStringLiteral("/api/v1/user/removeActiveSession"), QJsonObject { { "session_id", id } })
            .value(QStringLiteral("data"));
    }

    QProcess process;
    int port = 0;
    QString token;
};

TEST_F(SessionRoutes, SeededSessionsListRefuseAndRecordTheirRemovals)
{
    const QJsonArray listed
        = call(QStringLiteral("/_sim/sessions?email=demo%40kestivo.test")).value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(listed.size(), 3); // two seeded at start and this sign-in
    // Relies on the list being in order of sign-in, with the newest last.
    const QString own = listed.last().toObject().value(QStringLiteral("id")).toString();

    // Clears the account's sessions except this sign-in and adds two. Without "keep" the token
    // used for the following calls would lose its session. The panel then lists 1 + 2 = 3.
    const QJsonObject seed { { "email", "demo@kestivo.test" },
                             { "clear", true },
                             { "keep", QJsonArray { own } },
                             { "sessions",
                               QJsonArray { QJsonObject { { "ip", "203.0.113.9" },
                                                          { "ua", "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0" },
                                                          { "login_at", 1700000000 } },
                                            QJsonObject { { "ua", "Safari/1" }, { "refuse_removal", true } } } } };
    // The ids come back in the order of the seeds: the first is the Chrome session, the second the
    // one that refuses removal.
    const QJsonArray ids = call(QStringLiteral("/_sim/sessions"), seed).value(QStringLiteral("ids")).toArray();
    ASSERT_EQ(ids.size(), 2);
    const QJsonObject sessions = panelSessions();
    EXPECT_EQ(sessions.keys().size(), 3);
    const QJsonObject chrome = sessions.value(ids.at(0).toString()).toObject();
    EXPECT_EQ(chrome.value(QStringLiteral("ip")).toString(), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(chrome.value(QStringLiteral("login_at")).toInteger(), 1700000000);

    EXPECT_EQ(removal(ids.at(1).toString()), QJsonValue(false));
    EXPECT_EQ(removal(ids.at(0).toString()), QJsonValue(true));
    QStringList left { own, ids.at(1).toString() };
    // QJsonObject::keys() is sorted as text, so the expected ids must be too; as text, "10" comes
    // before "9".
    left.sort();
    EXPECT_EQ(panelSessions().keys(), left);
    // Both removals count, the refused one included. The clearing request still returns what it
    // clears, and the one after it finds nothing.
    EXPECT_EQ(call(QStringLiteral("/_sim/removals?clear=1")).value(QStringLiteral("arrivals_ms")).toArray().size(), 2);
    EXPECT_TRUE(call(QStringLiteral("/_sim/removals")).value(QStringLiteral("arrivals_ms")).toArray().isEmpty());
}

TEST_F(SessionRoutes, TheOnlineCountShowsOnlyWhileSwitchedOn)
{
    // Asks the panel anew at each use, so each check sees the state left by the control call
    // before it.
    const auto subscription
        = [this] { return call(QStringLiteral("/api/v1/user/getSubscribe")).value(QStringLiteral("data")).toObject(); };
    EXPECT_FALSE(subscription().contains(QStringLiteral("alive_ip")));
    call(QStringLiteral("/_sim/online?email=demo%40kestivo.test&count=2&limit=4"));
    EXPECT_EQ(subscription().value(QStringLiteral("alive_ip")).toInt(), 2);
    EXPECT_EQ(subscription().value(QStringLiteral("device_limit")).toInt(), 4);
    // A count of -1 takes the field out of the answer altogether, which is different from
    // reporting 0 devices.
    call(QStringLiteral("/_sim/online?email=demo%40kestivo.test&count=-1"));
    EXPECT_FALSE(subscription().contains(QStringLiteral("alive_ip")));
}

} // namespace
} // namespace kestivo::test
