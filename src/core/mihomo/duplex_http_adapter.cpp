/*
 * Holds nothing but the opener: each fetch turns keep-alive off in its own copy of the request and
 * leaves the exchange itself to fetchOverStream.
 */
#include "core/mihomo/duplex_http_adapter.h"

#include "core/mihomo/stream_fetch.h"

namespace kestivo {

DuplexHttpAdapter::DuplexHttpAdapter(ByteStreamOpener opener)
    : m_opener(std::move(opener))
{ }

QCoro::Task<HttpResponse> DuplexHttpAdapter::fetch(HttpRequest request)
{
    // The pipe carries one request per connection.
    request.keepAlive = false;
    co_return co_await fetchOverStream(m_opener, std::move(request), ReceiveTimeoutFrom::start);
}

void DuplexHttpAdapter::close(bool)
{ }

} // namespace kestivo
