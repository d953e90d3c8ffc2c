/*
 * Turns a WebSocket or a long pipe response into parsed JSON objects handed to one callback, and
 * reopens the connection when it drops. listen() stores the callbacks and connects; both
 * transports deliver their text to onText(), and their failures go to retryLater(), which closes
 * the connection and arms the timer that calls connect() again. m_attempt ties a late signal to
 * the connection it came from, while m_failures counts the losses since the last JSON object. A
 * callback may cancel the stream, so the reading loop checks the state again after each one.
 */
#include "core/mihomo/core_stream.h"

#include "common/json_reader.h"
#include "core/mihomo/http_wire.h"
#include "core/mihomo/wire_exchange.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>

namespace kestivo {

CoreStreamBase::CoreStreamBase(CoreStreamConfig config)
    : m_config(std::move(config))
{
    m_retry.setSingleShot(true);
    // m_context is the receiver because this class is no QObject itself; when it is destroyed, the
    // connections that capture this go with it.
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { connect(); });
}

CoreStreamBase::~CoreStreamBase()
{
    // Set before the close, so that anything still delivered during it is neither parsed nor
    // followed by a reconnect.
    m_cancelled = true;
    closeCurrent();
}

void CoreStreamBase::listen(std::function<void(const Json&)> onObject, std::function<void()> onDone)
{
    m_onObject = std::move(onObject);
    m_onDone = std::move(onDone);
    connect();
}

void CoreStreamBase::cancel()
{
    m_cancelled = true;
    m_retry.stop();
    closeCurrent();
}

void CoreStreamBase::connect()
{
    // Nothing resets either flag: a stream that was cancelled or has given up needs a new object.
    if (m_cancelled || m_closed)
        return;
    // The number rises here and in retryLater(). The first connection is 1, its loss makes the
    // number 2, and the next connection is 3, so handlers of connection 1 no longer match.
    ++m_attempt;
    if (m_config.pipeOpener)
        connectPipe();
    else
        connectWebSocket();
}

void CoreStreamBase::connectWebSocket()
{
    const int attempt = m_attempt;
    m_socket = new QWebSocket();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, &m_context,
                     [this](const QString& text) { onText(text); });
    QObject::connect(m_socket, &QWebSocket::disconnected, &m_context, [this, attempt] { retryLater(attempt); });
    // An error counts only while the socket is not connected, as after a refused connection; the
    // loss of an open one is reported by disconnected.
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &m_context,
                     [this, attempt] {
                         if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
                             retryLater(attempt);
                     });
    QNetworkRequest request(QUrl(m_config.webSocketBase + m_config.path));
    if (!m_config.secret.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_config.secret.toUtf8());
    m_socket->open(request);
}

void CoreStreamBase::connectPipe()
{
    const int attempt = m_attempt;
    HttpHeaderList headers;
    if (!m_config.secret.isEmpty())
        headers.append({ QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_config.secret });
    // Half a line left from the previous connection must not be joined to the first line of this
    // one.
    m_lineBuffer.clear();
    m_lineTooLong = false;
    m_exchange = std::make_unique<WireExchange>(*m_config.pipeOpener,
                                                buildHttpRequest(headers, QStringLiteral("GET"), m_config.path));
    // Shared by the head and body callbacks, which outlive this call: body bytes are read only
    // after a head with status 200.
    auto ok = std::make_shared<bool>(false);
    m_exchange->start(WireExchange::Callbacks {
        {},
        [this, ok, attempt](const WireResponseHead& head) {
            *ok = head.status == 200;
            // Another status counts as one failure, like a lost connection.
            if (!*ok)
                retryLater(attempt);
        },
        [this, ok](QByteArrayView bytes) {
            if (*ok)
                pipeBytes(bytes);
        },
        [this, attempt] {
            // The end of the response also ends its last line; the added newline hands on a sample
            // that came without one.
            pipeBytes("\n");
            retryLater(attempt);
        },
        [this, attempt](std::exception_ptr) { retryLater(attempt); },
    });
}

// Lines may end in "\n", "\r\n" or "\r"; blank lines carry nothing.
void CoreStreamBase::pipeBytes(QByteArrayView bytes)
{
    // start is the first byte not yet taken. In "{}\r\n{" the line "{}" is handed on at the "\r",
    // the "\n" ends an empty line that is skipped, and the last "{" waits in m_lineBuffer for the
    // next chunk.
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        keepLinePart(bytes.sliced(start, i - start));
        start = i + 1;
        const QByteArray line = std::exchange(m_lineBuffer, {});
        const bool dropped = std::exchange(m_lineTooLong, false);
        if (!line.isEmpty() && !dropped)
            onText(QString::fromUtf8(line));
        if (m_cancelled || !m_exchange)
            return;
    }
    keepLinePart(bytes.sliced(start));
}

// A line past the message limit is dropped up to its end.
void CoreStreamBase::keepLinePart(QByteArrayView part)
{
    if (m_lineTooLong)
        return;
    // Checked before the append, so the buffer never passes the limit; a line of exactly
    // kMaxMessageBytes is still kept.
    if (m_lineBuffer.size() + part.size() > kMaxMessageBytes) {
        m_lineBuffer.clear();
        m_lineTooLong = true;
        return;
    }
    m_lineBuffer.append(part);
}

void CoreStreamBase::onText(const QString& text)
{
    if (text.isEmpty() || m_cancelled)
        return;
    // A snapshot of the connections grows with the traffic, and so does its bound.
    const QByteArray utf8 = text.toUtf8();
    const auto value = readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size())),
                                         JsonLimits::scaledTo(size_t(utf8.size())));
    // Text that is no JSON object leaves m_failures as it is, so junk does not pass for a working
    // connection.
    if (!value || !value->is_object())
        return;
    m_failures = 0;
    if (m_onObject)
        m_onObject(*value);
}

void CoreStreamBase::retryLater(int attempt)
{
    // One retry per connection attempt, whichever of its signals comes first.
    if (attempt != m_attempt)
        return;
    // Raised at once, so a second signal of the same connection, such as disconnected after an
    // error, returns above.
    ++m_attempt;
    closeCurrent();
    if (m_cancelled || m_closed)
        return;
    ++m_failures;
    // Failures 1 to 10 each lead to another try and the 11th ends the stream. m_closed is set
    // before onDone runs, so no connect() can follow.
    if (m_failures > kMaxFailures) {
        m_closed = true;
        if (m_onDone)
            m_onDone();
        return;
    }
    const auto unit = m_config.retryUnit;
    // With a unit of 1000 ms, failure 3 waits 3000 ms and failure 7 is held at 5000 ms.
    m_retry.start(std::clamp(m_failures * unit, unit, 5 * unit));
}

void CoreStreamBase::closeCurrent()
{
    if (m_socket) {
        // The pointer is emptied and the signals are cut before abort(), which could otherwise
        // lead back into retryLater(). Deletion waits for the event loop because this may run in
        // one of the socket's own handlers.
        QWebSocket* socket = std::exchange(m_socket, nullptr);
        QObject::disconnect(socket, nullptr, &m_context, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    if (m_exchange) {
        auto exchange = std::exchange(m_exchange, nullptr);
        exchange->cancel();
        // Freed from the event loop: this may run inside its own callback.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [e = exchange.release()] { delete e; }, Qt::QueuedConnection);
    }
}

} // namespace kestivo
