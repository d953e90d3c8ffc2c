#include "subscription_panel_fixture.h"

#include "support/async_test.h"
#include "support/stand_in_panel.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestivo::test {

SubscriptionPanel::SubscriptionPanel()
{
    // Port 0 lets the system choose a free port, so panels running side by side do not collide. A
    // returned 0 means the start failed.
    m_port = startStandInPanel(m_process, { "--host", "127.0.0.1", "--port", "0" });
    if (m_port == 0)
        ADD_FAILURE() << "stand-in panel did not start: " << m_process.readAllStandardError().toStdString();
}

SubscriptionPanel::~SubscriptionPanel()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

QString SubscriptionPanel::url(const QString& token) const
{
    return QStringLiteral("http://127.0.0.1:%1/api/v1/client/subscribe?token=%2").arg(m_port).arg(token);
}

namespace {

// One request to a control route, the event loop running meanwhile.
QByteArray call(quint16 port, const QString& pathAndQuery, const QByteArray& body = {})
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A null body means GET. An empty body that is not null would still be sent as POST.
    QNetworkReply* reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << pathAndQuery.toStdString();
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

} // namespace

void SubscriptionPanel::set(const QString& token, Json settings) const
{
    // Written last, so it replaces a "token" already present in the settings.
    settings["token"] = token.toStdString();
    call(m_port, QStringLiteral("/_sim/subscription"), QByteArray::fromStdString(settings.dump()));
}

int SubscriptionPanel::downloads(const QString& token) const
{
    const QByteArray body = call(m_port, QStringLiteral("/_sim/subscription?token=") + token);
    // Parsing without exceptions: a broken answer is not an object and ends as -1, which a test
    // can tell from 0 downloads.
    const Json answer = Json::parse(body.toStdString(), nullptr, false);
    return answer.is_object() ? answer.value("downloads", -1) : -1;
}

} // namespace kestivo::test
