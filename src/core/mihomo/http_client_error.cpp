/*
 * Gives each failure of a request a kind, a message and optional details, and turns any stored
 * exception back into text. The factories fix the kind for each situation, and connectionError
 * uses coreErrorText to carry the wrapped error's text as its own message.
 */
#include "core/mihomo/http_client_error.h"

#include "core/mihomo/http_wire.h"
#include "core/mihomo/pipe/core_pipe.h"

namespace kestivo {

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::cancel:
        return QStringLiteral("cancel");
    case HttpErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case HttpErrorKind::unknown:
        break;
    }
    // Also the answer for a value outside the enumerators, so the function returns a name in every
    // case.
    return QStringLiteral("unknown");
}

HttpClientError::HttpClientError(HttpErrorKind kind, const QString& message, Details details)
    : std::runtime_error(("HttpClientError [" + httpErrorKindName(kind) + "]: " + message).toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_details(std::move(details))
{ }

HttpClientError HttpClientError::connectionError(std::exception_ptr underlying)
{
    const QString text = coreErrorText(underlying);
    // The same text serves as message and as underlyingText; status 0 means there was no response.
    return HttpClientError(HttpErrorKind::connectionError, text, { underlying, text, 0, {}, {} });
}

HttpClientError HttpClientError::receiveTimeout(qint64 timeoutMs)
{
    return HttpClientError(HttpErrorKind::receiveTimeout,
                           QStringLiteral("no reply within the receive time-out of %1 ms").arg(timeoutMs));
}

HttpClientError HttpClientError::cancelled()
{
    return HttpClientError(HttpErrorKind::cancel, QStringLiteral("cancelled"));
}

HttpClientError HttpClientError::deadlineExceeded(qint64 deadlineMs)
{
    // Shares its kind with receiveTimeout, so code that switches on the kind treats both alike;
    // the message tells them apart.
    return HttpClientError(HttpErrorKind::receiveTimeout,
                           QStringLiteral("no complete reply within the call's limit of %1 ms").arg(deadlineMs));
}

HttpClientError HttpClientError::replyTooLarge(qint64 limit, int status)
{
    return HttpClientError(HttpErrorKind::badResponse,
                           QStringLiteral("the reply exceeds its limit of %1 bytes").arg(limit),
                           { {}, {}, status, {}, {} });
}

QString coreErrorText(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null gives an empty text here.
    if (!error)
        return {};
    // Rethrowing is how the stored error's type is recovered. HttpClientError derives from
    // std::runtime_error, so its handler must stand before the std::exception one; otherwise the
    // text would be what(), with the "HttpClientError [kind]: " prefix.
    try {
        std::rethrow_exception(error);
    } catch (const CorePipeError& e) {
        return e.toString();
    } catch (const WireProtocolException& e) {
        return e.toString();
    } catch (const HttpClientError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace kestivo
