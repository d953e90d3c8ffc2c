#pragma once

// A one-shot byte stream: one request written to an opened connection and
// the reply's bytes as they arrive. Nothing happens before start(); cancel()
// ends the exchange underneath and silences every callback, and so does
// finish() once the reply was read whole (a kept connection then stays open
// for the next request). The object may be destroyed from inside one of its
// own callbacks.

#include "common/async/owner_token.h"

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>

namespace kestivo {

class ByteStream {
public:
    struct Callbacks {
        /// The connection is open and the request is on its way (optional).
        std::function<void()> onOpen;
        /// The next piece of the reply, at most kMaxBlock bytes.
        std::function<void(const QByteArray&)> onData;
        /// The exchange failed; nothing follows.
        std::function<void(std::exception_ptr)> onError;
        /// The peer closed; nothing follows.
        std::function<void()> onEnd;
    };

    static constexpr qint64 kMaxBlock = 65536;

    virtual ~ByteStream() = default;
    virtual void start(Callbacks callbacks) = 0;
    virtual void cancel() = 0;
    /// The reply was read whole; reusable when it ended cleanly where its
    /// framing said, so that the connection may carry another request.
    virtual void finish(bool reusable)
    {
        (void)reusable;
        cancel();
    }

protected:
    /// Runs a callback; false when the stream was destroyed or cancelled by it.
    template <typename Fn> bool deliver(Fn&& fn)
    {
        const OwnerWatch watch = m_owner.watch();
        fn();
        return !watch.gone() && !m_cancelled;
    }

    bool m_cancelled = false;
    /// Ends with the stream, also when a callback destroys it. Last member:
    /// it goes first.
    OwnerToken m_owner;
};

/// Opens the exchange of one request (its bytes) on a new connection.
using ByteStreamOpener = std::function<std::unique_ptr<ByteStream>(const QByteArray& request)>;

} // namespace kestivo
