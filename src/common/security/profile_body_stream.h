#pragma once

// A stored profile body read from its file piece by piece, an encrypted one
// decrypted as it goes, so the whole text never exists at once. The file
// stays open, so every pass reads the same body even if a write replaces
// the file meanwhile.

#include "common/security/aes_cipher.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace kestivo {

class ProfileBodyStream {
public:
    /// How the file holds its body: as it is, in the encrypted form written
    /// today, or in one read only whole (the older encrypted form, or one
    /// too short or of a version that does not decrypt).
    enum class Form { plain, encrypted, other };

    /// Opens the file; throws ProfileReadError when it cannot be read.
    explicit ProfileBodyStream(const QString& path);

    Form form() const { return m_form; }
    /// The key of an encrypted body, before its first read. Throws
    /// std::invalid_argument unless it is 16 bytes.
    void setKey(QByteArray key);

    /// Up to `size` bytes of the body into `out`: how many, 0 at its end.
    /// Throws ProfileReadError; at the end of an encrypted body whose tag does
    /// not check out, ProfileFormatError (what was read of it is no text).
    size_t read(char* out, size_t size);
    /// Back to the body's first byte.
    void restart();

private:
    void readExactly(char* out, qint64 size);
    [[noreturn]] void failed() const;

    QString m_path;
    QFile m_file;
    Form m_form = Form::plain;
    qint64 m_bodyStart = 0;
    qint64 m_bodyEnd = 0;
    qint64 m_position = 0;
    bool m_checked = false;
    QByteArray m_nonce;
    QByteArray m_tag;
    QByteArray m_key;
    std::unique_ptr<AesGcmDecryptor> m_decryptor;
};

} // namespace kestivo
