#pragma once

// Carries each request over a freshly opened byte stream (the core's local
// socket) with the wire codec. Stream and codec failures reach the caller as
// connection errors whose underlying error is the CorePipeError or
// WireProtocolException; the receive time-out counts from the start of the
// exchange.

#include "core/mihomo/byte_stream.h"
#include "core/mihomo/core_http_client.h"

namespace kestivo {

class DuplexHttpAdapter final : public HttpTransport {
public:
    explicit DuplexHttpAdapter(ByteStreamOpener opener);

    QCoro::Task<HttpResponse> fetch(HttpRequest request) override;
    /// Nothing stays open between requests.
    void close(bool force) override;

private:
    ByteStreamOpener m_opener;
};

} // namespace kestivo
