#pragma once

// Runs one HttpRequest over a ByteStream with the wire codec and collects the
// reply: the receive time-out bounds the wait for the header block and every
// pause between body blocks, the cancel signal ends the exchange, and every
// failure that is not already a client error becomes a connection error
// whose reason is its text.

#include "core/mihomo/byte_stream.h"
#include "core/mihomo/core_http_client.h"

#include <QSet>

namespace kestivo {

/// Where the receive time-out starts: at the start of the exchange (so that
/// it covers opening and writing too) or once the connection is open.
enum class ReceiveTimeoutFrom { start, open };

class StreamFetchSet;

QCoro::Task<HttpResponse> fetchOverStream(ByteStreamOpener opener, HttpRequest request, ReceiveTimeoutFrom from,
                                          StreamFetchSet* inFlight = nullptr);

/// The exchanges of one transport that are still running, so that a forced
/// close can end them.
class StreamFetchSet {
public:
    class Member {
    public:
        virtual ~Member() = default;
        virtual void abort(std::exception_ptr error) = 0;
    };
    void add(Member* member) { m_members.insert(member); }
    void remove(Member* member) { m_members.remove(member); }
    void abortAll(std::exception_ptr error);

private:
    QSet<Member*> m_members;
};

} // namespace kestivo
