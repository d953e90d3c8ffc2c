#pragma once

// The failures of a subscription transfer, by kind. Their text names the kind
// first ("SocketException: …", "TimeoutException after 10s: …"), because the
// import tells failures apart by searching the text, also when another error
// has wrapped it.

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kestivo::subscription {

class DownloadError : public std::runtime_error {
public:
    enum class Kind {
        /// A refused status ("HTTP 404"), or a connection that ended before the
        /// reply was complete (any other message).
        http,
        /// No connection, or the operating system ended it.
        socket,
        timeout,
        handshake,
        /// Malformed data: bad UTF-8, a bad proxy address, an oversized body.
        format,
        /// The transfer's cancel token was cancelled.
        cancelled,
        /// Any other failure; its text is "Exception: " and the message.
        plain,
    };

    DownloadError(Kind kind, const QString& message, std::optional<std::chrono::milliseconds> duration = std::nullopt,
                  const QString& osMessage = {});

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    /// The operating system's text of a socket error; empty when none.
    const QString& osMessage() const { return m_osMessage; }
    std::optional<std::chrono::milliseconds> duration() const { return m_duration; }
    /// The full text, as what() gives it.
    QString text() const { return QString::fromStdString(what()); }
    /// The name of the kind, as the text starts ("SocketException").
    QString typeName() const;

    static DownloadError cancelledError();
    /// The text of any error: what() of a std::exception, else "Exception".
    static QString textOf(const std::exception_ptr& error);

private:
    static std::string compose(Kind kind, const QString& message, std::optional<std::chrono::milliseconds> duration,
                               const QString& osMessage);

    Kind m_kind;
    QString m_message;
    std::optional<std::chrono::milliseconds> m_duration;
    QString m_osMessage;
};

} // namespace kestivo::subscription
