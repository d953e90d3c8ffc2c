/*
 * Turns a caught exception into a LogError and writes one as the tail of a log message. The
 * exception_ptr route rethrows to recover the type and then shares the std::exception route, so
 * both give the same text and error number.
 */
#include "common/log/log_error.h"

#include <QRegularExpression>

namespace kestivo {

LogError LogError::fromException(const std::exception& error)
{
    LogError out = fromText(QString::fromUtf8(error.what()));
    if (const auto* socket = dynamic_cast<const SocketErrorInfo*>(&error)) {
        out.socketError = true;
        out.osErrorCode = socket->osErrorCode();
    }
    return out;
}

LogError LogError::fromExceptionPtr(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fromException(e);
    } catch (...) {
        // Not a std::exception: it carries no text, so the generic one below stands.
    }
    return fromText(QStringLiteral("unknown error"));
}

QString withLoggedError(const QString& message, const std::optional<LogError>& error)
{
    if (!error)
        return message;
    // Takes the white space around a line break with it, so "a\n\n  b" becomes "a | b" with a
    // single bar.
    static const QRegularExpression lineBreaks(QStringLiteral(R"(\s*\n\s*)"));
    QString text = error->text;
    if (error->socketError && error->osErrorCode)
        text += QStringLiteral(" (errno=%1)").arg(*error->osErrorCode);
    if (text.contains(u'\n'))
        text.replace(lineBreaks, QStringLiteral(" | "));
    // Cutting comes after the joins, so the bars and the errno count towards the 400.
    if (text.size() > 400)
        text = text.left(400) + QChar(0x2026);
    return message + QStringLiteral(" \u2014 ") + text;
}

} // namespace kestivo
