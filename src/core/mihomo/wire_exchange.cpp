#include "core/mihomo/wire_exchange.h"

#include <QCoreApplication>

namespace kestivo {

WireExchange::WireExchange(ByteStreamOpener opener, QByteArray request)
    : m_opener(std::move(opener))
    , m_request(std::move(request))
{ }

WireExchange::~WireExchange()
{
    m_owner.end();
    releaseStream();
}

void WireExchange::start(Callbacks callbacks)
{
    m_cb = std::move(callbacks);
    const OwnerWatch watch = m_owner.watch();
    // Every forwarding step checks that the exchange still lives: a callback
    // of the consumer may have destroyed it while the reader was still busy.
    m_reader = std::make_shared<WireResponseReader>(WireResponseReader::Callbacks {
        [this, watch](const WireResponseHead& head) {
            if (!watch.gone() && m_cb.onHead)
                m_cb.onHead(head);
        },
        [this, watch](QByteArrayView block) {
            if (!watch.gone() && m_cb.onBody)
                m_cb.onBody(block);
        },
        [this, watch] {
            if (watch.gone())
                return;
            releaseStream(true, m_reader->reusable());
            if (m_cb.onFinish)
                m_cb.onFinish();
        },
        [this, watch](std::exception_ptr error) {
            if (watch.gone())
                return;
            releaseStream();
            if (m_cb.onError)
                m_cb.onError(std::move(error));
        },
    });
    m_stream = m_opener(m_request);
    m_stream->start(ByteStream::Callbacks {
        [this, watch] {
            if (!watch.gone() && m_cb.onOpen)
                m_cb.onOpen();
        },
        [this](const QByteArray& block) {
            const auto reader = m_reader;
            reader->feed(block);
        },
        [this](std::exception_ptr error) {
            const auto reader = m_reader;
            reader->fail(std::move(error));
        },
        [this] {
            const auto reader = m_reader;
            reader->end();
        },
    });
}

void WireExchange::cancel()
{
    // Ends the exchange for good: no callback forwards anything after this.
    m_owner.end();
    releaseStream();
}

void WireExchange::releaseStream(bool finished, bool reusable)
{
    if (!m_stream)
        return;
    if (finished)
        m_stream->finish(reusable);
    else
        m_stream->cancel();
    // The stream may be the one calling us; it is freed once control is back
    // in the event loop.
    auto* stream = m_stream.release();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [stream] { delete stream; }, Qt::QueuedConnection);
}

} // namespace kestivo
