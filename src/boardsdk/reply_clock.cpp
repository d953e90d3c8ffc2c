#include "boardsdk/reply_clock.h"

#include <QNetworkReply>
#include <QUrl>

#include <algorithm>

namespace kestivo::boardsdk {

ReplyClock::ReplyClock(QNetworkReply* reply, Limits limits, std::optional<QNetworkProxy> proxy)
    : m_reply(reply)
    , m_limits(limits)
    , m_proxy(std::move(proxy))
{
    m_since.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyClock::timerEnded);
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { m_newConnection = true; });
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        m_encrypted = true;
        connected();
    });
    connect(reply, &QNetworkReply::requestSent, this, &ReplyClock::connected);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyClock::connected);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            connected();
    });
    // The receive time-out counts silence, not the whole transfer.
    connect(reply, &QNetworkReply::downloadProgress, this, [this] {
        if (m_phase == Phase::receiving)
            m_timer.start(m_limits.receiveMs);
        else
            connected();
    });
    m_timer.start(m_limits.connectMs);
}

void ReplyClock::stop()
{
    m_phase = Phase::ended;
    m_timer.stop();
    dropProbe();
}

void ReplyClock::connected()
{
    if (m_phase != Phase::connecting && m_phase != Phase::probing)
        return;
    dropProbe();
    m_since.restart();
    receiveFor(m_limits.receiveMs);
}

void ReplyClock::receiveFor(qint64 ms)
{
    m_phase = Phase::receiving;
    if (ms <= 0) {
        expire(TransportErrorKind::receiveTimeout);
        return;
    }
    m_timer.start(int(ms));
}

void ReplyClock::timerEnded()
{
    switch (m_phase) {
    case Phase::receiving:
        expire(TransportErrorKind::receiveTimeout);
        return;
    case Phase::probing:
        expire(TransportErrorKind::connectTimeout);
        return;
    case Phase::ended:
        return;
    case Phase::connecting:
        break;
    }
    if (!m_reply)
        return;
    // A new TLS connection that is up has said so; a new plain one is probed.
    if (m_newConnection && !m_encrypted && m_reply->url().scheme() != QLatin1String("http")) {
        expire(TransportErrorKind::connectTimeout);
        return;
    }
    // Without a new connection the request either went out on a pooled one
    // or waits behind an attempt that still hangs (an earlier request's to an
    // unreachable address, a slow name lookup): the probe tells which.
    probe();
}

void ReplyClock::probe()
{
    m_phase = Phase::probing;
    const QUrl url = m_reply->url();
    m_probe = std::make_unique<QTcpSocket>();
    m_probe->setProxy(m_proxy ? *m_proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    connect(m_probe.get(), &QTcpSocket::connected, this, [this] {
        dropProbe();
        if (m_phase == Phase::probing)
            receiveFor(m_limits.receiveMs - m_since.elapsed());
    });
    connect(m_probe.get(), &QAbstractSocket::errorOccurred, this, [this] {
        if (m_phase == Phase::probing)
            expire(TransportErrorKind::connectTimeout);
    });
    m_timer.start(std::min(m_limits.connectMs, kProbeMs));
    m_probe->connectToHost(url.host(), quint16(url.port(url.scheme() == QLatin1String("http") ? 80 : 443)));
}

void ReplyClock::dropProbe()
{
    if (!m_probe)
        return;
    // It may be the sender of the signal being handled.
    QTcpSocket* socket = m_probe.release();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ReplyClock::expire(TransportErrorKind kind)
{
    if (m_phase == Phase::ended)
        return;
    m_phase = Phase::ended;
    m_timedOut = kind;
    m_timer.stop();
    dropProbe();
    if (m_reply)
        m_reply->abort();
}

} // namespace kestivo::boardsdk
