/*
 * Runs one HTTP exchange as a coroutine: run() encodes the request, starts a WireExchange, gathers
 * head and body into m_response and awaits m_done. Once the exchange has started, finish, error,
 * time-out, cancel and forced abort all go through settle(), where the first one wins. The fetch
 * stays in its StreamFetchSet from construction to destruction, which is how a transport reaches
 * it.
 */
#include "core/mihomo/stream_fetch.h"

#include "common/async/completer.h"
#include "core/mihomo/wire_exchange.h"

#include <QTimer>

namespace kestivo {

namespace {

// Rethrows to learn the type: an HttpClientError passes unchanged, so its kind survives, and
// anything else is wrapped.
std::exception_ptr asClientError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError&) {
        return error;
    } catch (...) {
        return std::make_exception_ptr(HttpClientError::connectionError(error));
    }
}

class StreamFetch final : public StreamFetchSet::Member {
public:
    StreamFetch(ByteStreamOpener opener, HttpRequest request, ReceiveTimeoutFrom from, StreamFetchSet* inFlight)
        : m_opener(std::move(opener))
        , m_request(std::move(request))
        , m_from(from)
        , m_inFlight(inFlight)
    {
        m_timer.setSingleShot(true);
        // The limit applies to one pause, not to the whole reply, since armTimer() restarts the
        // same timer on each sign of progress.
        QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] {
            settle(std::make_exception_ptr(HttpClientError::receiveTimeout(m_request.receiveTimeout.count())));
        });
        if (m_inFlight)
            m_inFlight->add(this);
    }

    ~StreamFetch() override
    {
        if (m_inFlight)
            m_inFlight->remove(this);
        if (m_request.cancel)
            m_request.cancel->remove(m_cancelId);
    }

    QCoro::Task<HttpResponse> run()
    {
        QByteArray bytes;
        try {
            bytes = buildHttpRequest(m_request.headers, m_request.method, m_request.target, m_request.body,
                                     m_request.keepAlive);
        } catch (...) {
            std::rethrow_exception(asClientError(std::current_exception()));
        }
        m_exchange = std::make_unique<WireExchange>(m_opener, bytes);
        if (m_request.cancel) {
            // A signal that fired earlier ends the request here, before a connection is opened.
            if (m_request.cancel->isFired())
                throw HttpClientError::cancelled();
            m_cancelId
                = m_request.cancel->onFire([this] { settle(std::make_exception_ptr(HttpClientError::cancelled())); });
        }
        // Armed ahead of start() so that the wait covers connecting and writing as well.
        if (m_from == ReceiveTimeoutFrom::start)
            armTimer();
        m_exchange->start(WireExchange::Callbacks {
            [this] {
                if (m_from == ReceiveTimeoutFrom::open)
                    armTimer();
            },
            [this](const WireResponseHead& head) {
                m_response.status = head.status;
                m_response.statusMessage = head.reason;
                m_response.headers = head.headers;
                bool announced = false;
                const qint64 length
                    = head.headers.value(QStringLiteral("content-length")).value(0).trimmed().toLongLong(&announced);
                // Refuses by the announced length before any body is stored: with a limit of 1000,
                // a content-length of 1200 fails at once. A missing or unparsable header leaves
                // announced false, and the running count below decides.
                if (announced && length > m_request.maxReplyBytes) {
                    tooLarge();
                    return;
                }
                armTimer();
            },
            [this](QByteArrayView block) {
                if (m_settled)
                    return;
                // Checked before appending, so the body stays within the limit: with 900 of 1000
                // bytes held, a block of 100 fits and one of 101 fails.
                if (m_response.body.size() + block.size() > m_request.maxReplyBytes) {
                    tooLarge();
                    return;
                }
                m_response.body.append(block);
                armTimer();
            },
            [this] { settle(nullptr); },
            [this](std::exception_ptr error) { settle(asClientError(std::move(error))); },
        });
        co_return co_await m_done->future();
    }

    void abort(std::exception_ptr error) override { settle(std::move(error)); }

private:
    void tooLarge()
    {
        settle(std::make_exception_ptr(HttpClientError::replyTooLarge(m_request.maxReplyBytes, m_response.status)));
    }

    void armTimer()
    {
        // A receive time-out of zero or less means no limit. The m_settled check keeps a late
        // callback from restarting the timer that settle() stopped.
        if (m_request.receiveTimeout.count() > 0 && !m_settled)
            m_timer.start(m_request.receiveTimeout);
    }

    // Ends the request once. The awaiting coroutine resumes from the event
    // loop, never from inside a socket or codec callback.
    void settle(std::exception_ptr error)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_timer.stop();
        if (m_request.cancel)
            m_request.cancel->remove(m_cancelId);
        // On success the exchange has already released its stream before calling onFinish, so
        // there is nothing left to cancel.
        if (error && m_exchange)
            m_exchange->cancel();
        // Bound to m_context, so the pending call is dropped if the fetch is destroyed first.
        QTimer::singleShot(0, &m_context, [this, error] {
            if (error)
                m_done->completeError(error);
            else
                m_done->complete(std::move(m_response));
        });
    }

    ByteStreamOpener m_opener;
    HttpRequest m_request;
    ReceiveTimeoutFrom m_from;
    StreamFetchSet* m_inFlight;
    QObject m_context;
    QTimer m_timer;
    std::unique_ptr<WireExchange> m_exchange;
    std::shared_ptr<Completer<HttpResponse>> m_done = Completer<HttpResponse>::create();
    HttpResponse m_response;
    int m_cancelId = 0;
    bool m_settled = false;
};

} // namespace

void StreamFetchSet::abortAll(std::exception_ptr error)
{
    // Iterates over a copy, so that a member leaving the set cannot upset the loop. abort() defers
    // completion to the event loop, so the fetches are not destroyed while the loop runs.
    const auto members = m_members;
    for (Member* member : members)
        member->abort(error);
}

QCoro::Task<HttpResponse> fetchOverStream(ByteStreamOpener opener, HttpRequest request, ReceiveTimeoutFrom from,
                                          StreamFetchSet* inFlight)
{
    // Held by the coroutine frame across the suspension: the set and the callbacks keep its raw
    // address until the reply is in.
    auto fetch = std::make_unique<StreamFetch>(std::move(opener), std::move(request), from, inFlight);
    co_return co_await fetch->run();
}

} // namespace kestivo
