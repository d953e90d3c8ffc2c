/*
 * Builds the exception text once, at construction, and reads the failure kind back from a caught
 * exception.
 */
#include "boardsdk/board_exceptions.h"

namespace kestivo::boardsdk {

// m_what is built by toString, which reads m_message and m_code, so it must stay declared after
// them.
BoardException::BoardException(QString message, std::optional<int> code, std::optional<FailureKind> kind)
    : m_message(std::move(message))
    , m_code(code)
    , m_kind(kind)
    , m_what(toString().toStdString())
{ }

QString BoardException::toString() const
{
    if (!m_code)
        return m_message;
    return m_message + QStringLiteral("（错误码: ") + QString::number(*m_code) + QStringLiteral("）");
}

std::optional<FailureKind> failureKindOf(const std::exception& error)
{
    // Any exception that also derives from KindedFailure is found, not just this family.
    const auto* kinded = dynamic_cast<const KindedFailure*>(&error);
    return kinded ? kinded->failureKind() : std::nullopt;
}

} // namespace kestivo::boardsdk
