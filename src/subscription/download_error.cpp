/*
 * Gives download failures one exception type whose text is fixed when it is built. The kind
 * selects a type name, and the message, an optional duration and an optional system message are
 * joined to it for what(), while the parts are also kept as fields. A helper turns a captured
 * exception of another type into display text, too.
 */
#include "subscription/download_error.h"

namespace kestivo::subscription {

namespace {

QString kindName(DownloadError::Kind kind)
{
    switch (kind) {
    case DownloadError::Kind::http:
        return QStringLiteral("HttpException");
    case DownloadError::Kind::socket:
        return QStringLiteral("SocketException");
    case DownloadError::Kind::timeout:
        return QStringLiteral("TimeoutException");
    case DownloadError::Kind::handshake:
        return QStringLiteral("HandshakeException");
    case DownloadError::Kind::format:
        return QStringLiteral("FormatException");
    case DownloadError::Kind::cancelled:
        return QStringLiteral("CancelledException");
    // Shares the return at the end with a value outside the enumeration, so the function has a
    // name for both.
    case DownloadError::Kind::plain:
        break;
    }
    return QStringLiteral("Exception");
}

} // namespace

// The base class is built before the fields, so compose is handed the parameters and cannot rely
// on the members.
DownloadError::DownloadError(Kind kind, const QString& message, std::optional<std::chrono::milliseconds> duration,
                             const QString& osMessage)
    : std::runtime_error(compose(kind, message, duration, osMessage))
    , m_kind(kind)
    , m_message(message)
    , m_duration(duration)
    , m_osMessage(osMessage)
{ }

QString DownloadError::typeName() const
{
    return kindName(m_kind);
}

DownloadError DownloadError::cancelledError()
{
    // The message is kept in the field only; what() gives just "CancelledException" for this kind.
    return DownloadError(Kind::cancelled, QStringLiteral("任务已取消"));
}

QString DownloadError::textOf(const std::exception_ptr& error)
{
    try {
        // Rethrowing a null pointer is undefined behaviour, so null skips it and gets the generic
        // text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        // Not a std::exception: it carries no text, so the generic one below stands.
    }
    return QStringLiteral("Exception");
}

std::string DownloadError::compose(Kind kind, const QString& message, std::optional<std::chrono::milliseconds> duration,
                                   const QString& osMessage)
{
    if (kind == Kind::cancelled)
        return "CancelledException";
    QString text = kindName(kind);
    if (kind == Kind::timeout && duration) {
        // Whole seconds are shortened: 30000 ms gives " after 30s", 1500 ms gives " after 1500ms".
        const auto ms = duration->count();
        text += ms % 1000 == 0 ? QStringLiteral(" after %1s").arg(ms / 1000) : QStringLiteral(" after %1ms").arg(ms);
    }
    // With a timeout of 30000 ms and the message "no answer", the text is now "TimeoutException
    // after 30s: no answer". The system message follows in brackets only when there is one.
    text += QStringLiteral(": ") + message;
    if (!osMessage.isEmpty())
        text += QStringLiteral(" (OS Error: %1)").arg(osMessage);
    return text.toStdString();
}

} // namespace kestivo::subscription
