#pragma once

// Reading and writing profile bodies (and other files kept encrypted at
// rest): reads decrypt transparently and take plain files as they are;
// writes encrypt with the profile key and replace the file atomically, one
// write at a time per path, in the order of the calls.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>

namespace kestivo {

class ProfileBodyStream;

/// An encrypted file that does not decrypt, or a body that is not UTF-8.
class ProfileFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The file could not be read.
class ProfileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncryptedProfileIo {
public:
    /// The message of a body that does not decrypt; callers show it and
    /// fetch the subscription again.
    static const QString decryptFailedMessage;

    static QCoro::Task<QByteArray> readAsBytes(QString path);
    static QCoro::Task<QString> readAsString(QString path);
    /// The body as readAsString reads it, kept in UTF-8: the file's bytes
    /// decrypted in their own buffer, the only copy of the text.
    static QCoro::Task<QByteArray> readAsUtf8(QString path);
    /// The body of the file as a stream of its bytes (the profile key loaded
    /// for an encrypted one); none for a body only readAsBytes reads. Throws
    /// ProfileReadError.
    static QCoro::Task<std::unique_ptr<ProfileBodyStream>> openStream(QString path);
    /// The bytes of a body as UTF-8 text, without a leading byte-order mark;
    /// throws ProfileFormatError when they are not UTF-8.
    static QByteArray checkedUtf8(QByteArray bytes);
    static QCoro::Task<> writeAsBytes(QString path, QByteArray plain);
    static QCoro::Task<> writeAsString(QString path, QString text);
    /// For bodies already in encrypted form: written unchanged, atomically.
    static QCoro::Task<> writeRawBytes(QString path, QByteArray bytes);
};

} // namespace kestivo
