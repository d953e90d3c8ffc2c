#pragma once

// A ByteStream on a loopback TCP connection that never goes through a proxy.
// Connection failures are HttpClientErrors (connectionTimeout after the
// connect time-out, connectionError with the socket's reason otherwise).
//
// Given a keeper, the stream takes the keeper's idle connection when there
// is one and hands its connection back once the reply ended cleanly, so that
// a request repeated every second does not open a connection each time. A
// kept connection the peer closed meanwhile is noticed before any byte of
// the reply, and the request goes once more on a new connection.

#include "core/mihomo/byte_stream.h"

#include <QString>

#include <chrono>

namespace kestivo {

class TcpConnectionKeeper {
public:
    TcpConnectionKeeper();
    ~TcpConnectionKeeper();
    TcpConnectionKeeper(const TcpConnectionKeeper&) = delete;
    TcpConnectionKeeper& operator=(const TcpConnectionKeeper&) = delete;

    /// Closes the idle connection, and every one handed back from now on.
    void close();

    struct State;

private:
    std::shared_ptr<State> m_state;
    friend std::unique_ptr<ByteStream> openTcpStream(const QString&, quint16, const QByteArray&,
                                                     std::chrono::milliseconds, TcpConnectionKeeper*);
};

std::unique_ptr<ByteStream> openTcpStream(const QString& host, quint16 port, const QByteArray& request,
                                          std::chrono::milliseconds connectTimeout,
                                          TcpConnectionKeeper* keeper = nullptr);

} // namespace kestivo
