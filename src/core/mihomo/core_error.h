#pragma once

// Turning the text of a failed core start into a stable error class, a
// headline line and, for the classes the user can act on, a hint; the error
// a request to the core answers; and the small JSON envelope that carries
// such an error as text.

#include "core/mihomo/launch_block.h"

#include <QMap>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace kestivo {

/// A request the core did not take.
struct CoreError {
    /// The reason, as the user is shown it.
    QString message;
    /// The kind of failure (coreErrClass) for reports; none when it has none.
    std::optional<QString> errClass;
    bool operator==(const CoreError&) const = default;
};

class CoreSetupException : public std::runtime_error {
public:
    CoreSetupException(std::optional<QString> errClass, QString message);
    explicit CoreSetupException(const CoreError& error)
        : CoreSetupException(error.errClass, error.message)
    { }

    const std::optional<QString>& errClass() const { return m_errClass; }
    const QString& message() const { return m_message; }
    /// "CoreSetupException(" + class or "unknown" + ")"; never the message.
    QString toString() const;

    static CoreSetupException fromEnvelope(const QString& text);

private:
    std::optional<QString> m_errClass;
    QString m_message;
};

/// {"type": "error", "message": message, "errClass": errClass} as text.
QString coreErrorEnvelope(const QString& message, const QString& errClass);
QString coreErrClass(const std::optional<QString>& text);
QString coreErrHeadline(const QString& text);
/// The hint in the system's language ("zh" locales get Chinese).
QString coreErrHintForSystem(const QString& errClass);
QString coreErrHint(const QString& errClass, SmartAppControlState state, bool chinese);
std::optional<QString> coreErrClassOfSetupError(const std::exception_ptr& error);
std::optional<QString> coreErrClassOfSetupError(const QString& errorText);
bool isProfileRejectedByCore(const std::exception_ptr& error);
QString coreCrashDetail(const QMap<QString, QString>& tags);

} // namespace kestivo
