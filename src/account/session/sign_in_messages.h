#pragma once

// How sign-in failures reach the user: the panel's English messages in the
// interface language, a localized message per kind of failure, a short
// detail line with a diagnostic id the user can quote, and the full
// diagnostic block written to the log under the same id. Credentials inside
// proxy addresses never reach either.

#include <QString>

#include <exception>
#include <optional>

namespace kestivo::account {

/// The interface language: the locale's code up to "_" or "-", lower-case;
/// "en" when the locale is empty.
QString currentLocaleShort();

/// The panel message in the given language (zh, ja, ru), by the exact table
/// and then the patterns; none for English, for other languages, and for
/// messages neither knows.
std::optional<QString> translateServerMessage(const QString& message, const QString& language);
std::optional<QString> translateServerMessage(const QString& message);

/// "server", "api_business", "auth", "network", "data_format" or "unknown".
QString abstractErrorKind(const std::exception_ptr& error);
/// 401/403 or the SDK's authorization failure.
bool isAuthorizationFailure(const std::exception_ptr& error);
/// A reply value of an unexpected type, or text that could not be parsed.
bool isTypeError(const std::exception_ptr& error);
bool isFormatError(const std::exception_ptr& error);

/// The text form of any failure: an SDK exception with its status code, an
/// account-layer exception by its message, anything else by what().
QString failureText(const std::exception_ptr& error);
QString failureTypeName(const std::exception_ptr& error);

/// The localized message of a sign-in failure.
QString humanizeLoginError(const std::exception_ptr& error);

/// Userinfo ("user:password@") removed from every address in the text, so
/// proxy addresses keep only host and port.
QString stripAddressCredentials(const QString& text);

/// The failure's raw error line (when any), then kind · elapsed ms · id;
/// scrubbed for the user.
QString buildUserVisibleDetail(const QString& kind, const QString& id, qint64 elapsedMs,
                               const std::exception_ptr& error = nullptr);

/// The error-level diagnostic block's lines, joined with "\n".
QString fullDiagnosticText(const QString& id, qint64 elapsedMs, const QString& email,
                           const std::optional<QString>& baseUrl, const std::exception_ptr& error,
                           const std::optional<QString>& stack);

} // namespace kestivo::account
