#pragma once

// The account layer's own failures. Each carries a machine-readable code
// ("STORAGE_ERROR", "PARSE_ERROR") and a message for the user; pages show
// message(), logs and the error humaniser read toString().

#include <QString>

#include <exception>
#include <memory>
#include <string>

namespace kestivo::account {

class BoardException : public std::exception {
public:
    BoardException(QString code, QString message);

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

    /// "<Class>(<code>: <message>)", with the extra lines of the kind.
    virtual QString toString() const;
    const char* what() const noexcept override;

    /// Equal code and equal message; the kind and extra fields do not count.
    bool operator==(const BoardException& other) const;

protected:
    QString head(const QString& className) const;

private:
    QString m_code;
    QString m_message;
    mutable std::string m_what;
};

size_t qHash(const BoardException& e, size_t seed = 0);

/// A preference could not be read, written or removed.
class BoardStorageException : public BoardException {
public:
    BoardStorageException(QString message, QString operation, QString key);

    const QString& operation() const { return m_operation; }
    const QString& key() const { return m_key; }
    QString toString() const override;

private:
    QString m_operation;
    QString m_key;
};

/// A cached record could not be turned back into its type.
class BoardParseException : public BoardException {
public:
    BoardParseException(QString message, QString dataType);

    const QString& dataType() const { return m_dataType; }
    QString toString() const override;

private:
    QString m_dataType;
};

using BoardExceptionPtr = std::shared_ptr<const BoardException>;

} // namespace kestivo::account
