/*
 * Gives the account failures their text, equality and hash. Each kind passes its fixed code to the
 * base constructor and builds its text from head plus its own lines; what() reaches that text
 * through the virtual toString.
 */
#include "account/models/board_exception.h"

#include <QHashFunctions>

namespace kestivo::account {

BoardException::BoardException(QString code, QString message)
    : m_code(std::move(code))
    , m_message(std::move(message))
{ }

QString BoardException::head(const QString& className) const
{
    return QStringLiteral("%1(%2: %3)").arg(className, m_code, m_message);
}

QString BoardException::toString() const
{
    return head(QStringLiteral("BoardException"));
}

// The returned pointer must outlive the call, so the text is kept in m_what and built on first
// use. It cannot go stale, because code and message have no setters.
const char* BoardException::what() const noexcept
{
    if (m_what.empty())
        m_what = toString().toStdString();
    return m_what.c_str();
}

bool BoardException::operator==(const BoardException& other) const
{
    return this == &other || (m_code == other.m_code && m_message == other.m_message);
}

// Hashes exactly the fields operator== compares, so equal exceptions hash equally; change the two
// together.
size_t qHash(const BoardException& e, size_t seed)
{
    return qHashMulti(seed, e.code(), e.message());
}

BoardStorageException::BoardStorageException(QString message, QString operation, QString key)
    : BoardException(QStringLiteral("STORAGE_ERROR"), std::move(message))
    , m_operation(std::move(operation))
    , m_key(std::move(key))
{ }

QString BoardStorageException::toString() const
{
    return head(QStringLiteral("BoardStorageException")) + QStringLiteral("\n  Operation: ") + m_operation
        + QStringLiteral("\n  Key: ") + m_key;
}

BoardParseException::BoardParseException(QString message, QString dataType)
    : BoardException(QStringLiteral("PARSE_ERROR"), std::move(message))
    , m_dataType(std::move(dataType))
{ }

QString BoardParseException::toString() const
{
    return head(QStringLiteral("BoardParseException")) + QStringLiteral("\n  DataType: ") + m_dataType;
}

} // namespace kestivo::account
