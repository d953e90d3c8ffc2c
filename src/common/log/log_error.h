#pragma once

// The error object a log call may carry, and its one-line form in a log line.

#include <QString>

#include <exception>
#include <optional>

namespace kestivo {

/// Implemented by socket exceptions (client or server kind) so that the log
/// can name the operating system's error number they carry.
class SocketErrorInfo {
public:
    virtual ~SocketErrorInfo() = default;
    /// The errno of the failed call, when the failure came from one.
    virtual std::optional<int> osErrorCode() const = 0;
};

struct LogError {
    QString text;
    /// Set for a socket error: its OS error code, when it carries one.
    bool socketError = false;
    std::optional<int> osErrorCode;

    static LogError fromText(const QString& text) { return { text, false, std::nullopt }; }
    static LogError socket(const QString& text, std::optional<int> osErrorCode) { return { text, true, osErrorCode }; }
    /// The exception's what() and, for a SocketErrorInfo, its errno.
    static LogError fromException(const std::exception& error);
    /// As fromException; an exception of another kind gives "unknown error".
    static LogError fromExceptionPtr(std::exception_ptr error);
};

/// message + " — " + the error on one line ("|" for line breaks, cut at 400
/// characters); the message alone without an error.
QString withLoggedError(const QString& message, const std::optional<LogError>& error);

} // namespace kestivo
