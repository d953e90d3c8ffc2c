#pragma once

// One request and its response over a ByteStream, read with the wire codec.
// Callbacks may destroy the exchange; destroying or cancelling it ends the
// stream underneath without further callbacks.

#include "core/mihomo/byte_stream.h"
#include "core/mihomo/http_wire.h"

#include <memory>

namespace kestivo {

class WireExchange {
public:
    struct Callbacks {
        std::function<void()> onOpen;
        std::function<void(const WireResponseHead&)> onHead;
        std::function<void(QByteArrayView)> onBody;
        std::function<void()> onFinish;
        std::function<void(std::exception_ptr)> onError;
    };

    WireExchange(ByteStreamOpener opener, QByteArray request);
    ~WireExchange();
    WireExchange(const WireExchange&) = delete;
    WireExchange& operator=(const WireExchange&) = delete;

    void start(Callbacks callbacks);
    /// Ends the exchange silently.
    void cancel();

private:
    void releaseStream(bool finished = false, bool reusable = false);

    ByteStreamOpener m_opener;
    QByteArray m_request;
    Callbacks m_cb;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<WireResponseReader> m_reader;
    std::unique_ptr<ByteStream> m_stream;
};

} // namespace kestivo
