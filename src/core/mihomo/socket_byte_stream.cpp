/*
 * Carries one request and its reply over a socket that a subclass supplies. start() stores the
 * callbacks and calls the subclass's open(), which attaches a device and then reports through
 * connected(), closed() or fail(). m_done marks the exchange as over, by end, failure, cancel or
 * detach, and silences later events.
 */
#include "core/mihomo/socket_byte_stream.h"

#include <QAbstractSocket>
#include <QLocalSocket>

namespace kestivo {

SocketByteStream::SocketByteStream(QByteArray request)
    : m_request(std::move(request))
{ }

SocketByteStream::~SocketByteStream()
{
    release();
}

void SocketByteStream::start(Callbacks callbacks)
{
    m_cb = std::move(callbacks);
    open();
}

void SocketByteStream::cancel()
{
    m_cancelled = true;
    m_done = true;
    release();
}

void SocketByteStream::attach(QIODevice* device)
{
    m_device = device;
    QObject::connect(device, &QIODevice::readyRead, device, [this] { readAvailable(); });
    // Feeds requestPending(): with 200 of 300 bytes counted, the request is still pending.
    QObject::connect(device, &QIODevice::bytesWritten, device, [this](qint64 count) { m_written += count; });
}

void SocketByteStream::connected()
{
    if (m_done || m_open)
        return;
    m_open = true;
    // onOpen may cancel the stream, which clears m_device, hence the check before the write.
    if (m_cb.onOpen && !deliver([&] { m_cb.onOpen(); }))
        return;
    if (m_device)
        m_device->write(m_request);
}

void SocketByteStream::readAvailable()
{
    while (!m_done && m_device && m_device->bytesAvailable() > 0) {
        const QByteArray block = m_device->read(std::min(m_device->bytesAvailable(), kMaxBlock));
        if (block.isEmpty())
            break;
        m_replyStarted = true;
        if (!deliver([&] { m_cb.onData(block); }))
            return;
    }
}

void SocketByteStream::closed()
{
    if (m_done)
        return;
    const OwnerWatch watch = m_owner.watch();
    // Bytes can still be buffered when the peer closes, so they go out before onEnd. onData may
    // destroy the stream, so watch is asked before m_done is read.
    readAvailable();
    if (watch.gone() || m_done)
        return;
    m_done = true;
    if (m_cb.onEnd)
        m_cb.onEnd();
}

void SocketByteStream::fail(std::exception_ptr error)
{
    if (m_done)
        return;
    m_done = true;
    release();
    if (m_cb.onError)
        m_cb.onError(std::move(error));
}

QIODevice* SocketByteStream::detach()
{
    m_cancelled = true;
    m_done = true;
    QIODevice* device = m_device;
    m_device = nullptr;
    if (device)
        QObject::disconnect(device, nullptr, device, nullptr);
    return device;
}

void SocketByteStream::startOver()
{
    release();
    m_written = 0;
    m_open = false;
    open();
}

void SocketByteStream::release()
{
    if (!m_device)
        return;
    QIODevice* device = m_device;
    m_device = nullptr;
    // abort() can emit disconnected at once; cutting the handlers first keeps that from
    // re-entering closed().
    QObject::disconnect(device, nullptr, device, nullptr);
    // abort, not close: a cancelled exchange must not linger flushing its request.
    if (auto* tcp = qobject_cast<QAbstractSocket*>(device))
        tcp->abort();
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->abort();
    else
        device->close();
    // Deferred because release() can run inside one of the device's own signals.
    device->deleteLater();
}

} // namespace kestivo
