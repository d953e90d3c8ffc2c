#pragma once

// One request and its response over a ByteStream, read with the wire codec.
// Callbacks may destroy the exchange; destroying or cancelling it ends the
// stream underneath without further callbacks.

#include "common/async/owner_token.h"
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
    std::shared_ptr<WireResponseReader> m_reader;
    std::unique_ptr<ByteStream> m_stream;
    /// Ends with the exchange, or earlier when it is cancelled: the reader's
    /// and the stream's callbacks forward nothing after that. Last member: it
    /// goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
