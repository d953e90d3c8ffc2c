#pragma once

// The panel SDK's own exception family. Its messages are fit to show to the
// user; the code is the HTTP status when the panel answered.

#include "common/failure_kind.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace kestivo::boardsdk {

class BoardException : public std::exception, public KindedFailure {
public:
    /// `kind`: what failed below the panel's answer, when the transport knows.
    explicit BoardException(QString message, std::optional<int> code = std::nullopt,
                            std::optional<FailureKind> kind = std::nullopt);

    const QString& message() const { return m_message; }
    std::optional<int> code() const { return m_code; }
    /// The message, followed by "（错误码: N）" when a code is present.
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }
    std::optional<FailureKind> failureKind() const noexcept override { return m_kind; }

private:
    QString m_message;
    std::optional<int> m_code;
    std::optional<FailureKind> m_kind;
    std::string m_what;
};

/// The SDK was used before initialisation or initialised with empty values.
class ConfigException : public BoardException {
    using BoardException::BoardException;
};

/// The panel answered with an error, or with something that is not a panel answer.
class ApiException : public BoardException {
    using BoardException::BoardException;
};

/// The panel answered 401.
class AuthException : public BoardException {
    using BoardException::BoardException;
};

/// No answer arrived.
class NetworkException : public BoardException {
    using BoardException::BoardException;
};

/// An operation got an unusable argument.
class ParameterException : public BoardException {
    using BoardException::BoardException;
};

/// The kind a failure carries, when it carries one.
std::optional<FailureKind> failureKindOf(const std::exception& error);

} // namespace kestivo::boardsdk
