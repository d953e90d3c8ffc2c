#include "oss_fixture.h"

#include "support/async_test.h"
#include "support/stand_in_panel.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

QByteArray call(const QString& url, const QByteArray& postBody = {})
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = postBody.isEmpty() ? nam.get(request) : nam.post(request, postBody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

} // namespace

OssStandIn::OssStandIn(QStringList args)
{
    m_port = startStandInPanel(m_process, args);
    if (m_port == 0)
        ADD_FAILURE() << "stand-in did not start: " << m_process.readAllStandardError().toStdString();
}

OssStandIn::~OssStandIn()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

QString OssStandIn::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString OssStandIn::document(const QString& shape, const QString& key, int delayMs) const
{
    QString address = url() + QStringLiteral("/oss/") + shape + QStringLiteral(".json");
    QStringList query;
    if (!key.isEmpty())
        query << QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
    if (delayMs > 0)
        query << QStringLiteral("delay_ms=%1").arg(delayMs);
    if (!query.isEmpty())
        address += u'?' + query.join(u'&');
    return address;
}

void OssStandIn::setCustom(const Json& document) const
{
    call(url() + QStringLiteral("/_sim/oss-document"),
         QByteArray::fromStdString(Json { { "document", document } }.dump()));
}

int OssStandIn::requests() const
{
    const Json stats = Json::parse(call(url() + QStringLiteral("/_sim/stats")).toStdString(), nullptr, false);
    return stats.is_object() ? stats.value("panel_requests", -1) : -1;
}

} // namespace kestivo::test
