/*
 * Carries requests to the core through a replaceable HttpTransport. send() merges the client's
 * defaults with the call's options, awaits the transport and raises an error for a status that is
 * no success; get() is send() without a body. A call with a deadline runs on a cancel signal of
 * its own, which either the timer or the caller can fire. Once close() has run, a new send() fails
 * before it reaches the transport.
 */
#include "core/mihomo/core_http_client.h"

#include "common/json_reader.h"

#include <QTimer>

namespace kestivo {

namespace {

constexpr qint64 kListReplyLimit = 64 * 1024 * 1024;
constexpr qint64 kSmallReplyLimit = 1024 * 1024;

// Removes a callback from the caller's cancel signal when the call ends.
struct CancelHook {
    std::optional<CancelSignal> signal;
    int id = 0;
    ~CancelHook()
    {
        if (signal && id != 0)
            signal->remove(id);
    }
};

} // namespace

// The path before "?" is compared as a whole: "/proxies?x=1" gets the 64 MiB limit,
// "/proxies/a/delay?timeout=1" the 1 MiB one. Without a "?" indexOf gives -1, and
// QStringView::left answers a negative length with the full view.
qint64 replyLimitFor(const QString& target)
{
    const QStringView path = QStringView(target).left(target.indexOf(QLatin1Char('?')));
    for (const QLatin1String list : { QLatin1String("/proxies"), QLatin1String("/providers/proxies"),
                                      QLatin1String("/connections"), QLatin1String("/rules") }) {
        if (path == list)
            return kListReplyLimit;
    }
    return kSmallReplyLimit;
}

std::optional<Json> HttpResponse::json() const
{
    // The lists of the core grow with the profile, and so do their bounds.
    return readJsonOrNothing(std::string_view(body.constData(), size_t(body.size())),
                             JsonLimits::scaledTo(size_t(body.size())));
}

CoreHttpClient::CoreHttpClient(std::unique_ptr<HttpTransport> transport, Options options)
    : m_transport(std::move(transport))
    , m_options(std::move(options))
{ }

QCoro::Task<HttpResponse> CoreHttpClient::send(QString method, QString target, std::optional<Json> body,
                                               HttpCallOptions options)
{
    // Thrown inside the coroutine, so the caller meets it on awaiting the task, not at the call.
    if (m_closed)
        throw HttpClientError(HttpErrorKind::connectionError, QStringLiteral("the client is closed"));
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.headers = m_options.headers;
    if (body) {
        request.headers.append({ QStringLiteral("Content-Type"), QStringLiteral("application/json") });
        request.body = QByteArray::fromStdString(body->dump());
    }
    request.headers.append(options.headers);
    request.connectTimeout = m_options.connectTimeout;
    request.receiveTimeout = options.receiveTimeout.value_or(m_options.receiveTimeout);
    // Reads request.target because target itself was moved from above.
    request.maxReplyBytes = options.maxReplyBytes.value_or(replyLimitFor(request.target));
    request.cancel = options.cancel;
    request.keepAlive = options.keepAlive;

    // A deadline cancels the call through a signal of its own, which the
    // caller's cancellation fires too.
    const auto expired = std::make_shared<bool>(false);
    std::unique_ptr<QTimer> deadline;
    CancelHook hook;
    if (options.deadline) {
        CancelSignal bounded;
        if (options.cancel) {
            hook.signal = options.cancel;
            // Needs copies of a CancelSignal to share one state: the copy fired here must reach
            // the one handed to the request.
            hook.id = options.cancel->onFire([bounded]() mutable { bounded.fire(); });
        }
        deadline = std::make_unique<QTimer>();
        deadline->setSingleShot(true);
        QObject::connect(deadline.get(), &QTimer::timeout, [bounded, expired]() mutable {
            *expired = true;
            bounded.fire();
        });
        deadline->start(*options.deadline);
        request.cancel = bounded;
    }

    HttpResponse response;
    try {
        response = co_await m_transport->fetch(std::move(request));
    } catch (const HttpClientError& error) {
        // The flag tells the two sources of a cancel error apart: the caller's own cancellation
        // leaves it false and is passed on unchanged, as are errors of other kinds.
        if (*expired && error.kind() == HttpErrorKind::cancel)
            throw HttpClientError::deadlineExceeded(options.deadline->count());
        throw;
    }
    if (response.status < 200 || response.status > 299) {
        throw HttpClientError(HttpErrorKind::badResponse,
                              QStringLiteral("status %1 %2").arg(response.status).arg(response.statusMessage),
                              { {}, {}, response.status, response.body, response.headers });
    }
    co_return response;
}

QCoro::Task<HttpResponse> CoreHttpClient::get(QString target, HttpCallOptions options)
{
    co_return co_await send(QStringLiteral("GET"), std::move(target), std::nullopt, std::move(options));
}

void CoreHttpClient::close(bool force)
{
    // Set before the transport closes, so that a caller resumed by that close cannot send again.
    m_closed = true;
    m_transport->close(force);
}

} // namespace kestivo
