/*
 * Sorts download errors into network failures and others, and defines the exception that carries
 * such an error on with its cause. The sorting looks at the type first, for time-outs, and then at
 * the error's text, so it depends on the wording of messages.
 */
#include "app/profiles/subscription_refresh_failed.h"

#include "common/async/time_box.h"
#include "common/failure_markers.h"

namespace kestivo {

namespace {
QString textOf(const std::exception_ptr& error)
{
    // An exception_ptr can be looked into only by throwing it again, and it must not be null for
    // that.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}
} // namespace

// The base is initialised before m_cause, so the text is read before the cause is moved away.
SubscriptionRefreshFailed::SubscriptionRefreshFailed(std::exception_ptr cause)
    : std::runtime_error(("SubscriptionRefreshFailed: " + textOf(cause)).toStdString())
    , m_cause(std::move(cause))
{ }

bool isSubscriptionNetworkFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        // Not a timeout by type: the text below decides.
    }
    const QString text = textOf(error);
    namespace m = failure_markers;
    for (const QStringList* kind :
         { &m::kSocketErrors, &m::kTimeoutErrors, &m::kHandshakeErrors, &m::kTlsErrors, &m::kHttpErrors }) {
        if (m::containsAny(text, *kind))
            return true;
    }
    if (m::isHostNotFound(text))
        return true;
    // Letter case counts: "Connection reset by peer" matches this list, "connection reset" does
    // not.
    static const QStringList kNetworkTexts {
        QStringLiteral("网络连接失败"),         QStringLiteral("下载超时"),
        QStringLiteral("HTTP请求失败"),         QStringLiteral("Connection reset"),
        QStringLiteral("connection timed out"), QStringLiteral("Failed host lookup")
    };
    for (const QString& part : kNetworkTexts) {
        if (text.contains(part))
            return true;
    }
    return false;
}

} // namespace kestivo
