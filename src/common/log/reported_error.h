#pragma once

// What the crash reporter knows of an error: its type name, its text and,
// for a failure of the HTTP client, Qt's network error.

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace kestivo {

/// A failed request of the application's HTTP client (QNetworkAccessManager).
/// The request helpers throw it; the reporter recognises it by its type.
class NetworkReplyError : public std::runtime_error {
public:
    NetworkReplyError(QNetworkReply::NetworkError code, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    { }
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

struct ReportedError {
    /// The exception's type name, e.g. "kestivo::NetworkReplyError".
    QString typeName;
    QString value;
    std::optional<QNetworkReply::NetworkError> networkError;

    static ReportedError from(std::exception_ptr error);
    static ReportedError from(const std::exception& error);
};

} // namespace kestivo
