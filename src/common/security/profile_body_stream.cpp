/*
 * Hands out a stored body in pieces, decrypting each one in the caller's buffer. The constructor
 * reads the header, settles the form and fixes the range from m_bodyStart up to m_bodyEnd that
 * read() walks; an encrypted body then needs setKey() first. Its pieces go out before the tag at
 * the file's end is checked, so the text may be relied on only after read() has returned 0.
 */
#include "common/security/profile_body_stream.h"

#include "common/security/encrypted_profile_io.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace kestivo {

namespace {
// The written form: "ZUVI", version 2, a 12-byte nonce, the ciphertext and
// its 16-byte tag.
constexpr qint64 kHeaderLength = 17;
constexpr qint64 kTagLength = 16;
} // namespace

ProfileBodyStream::ProfileBodyStream(const QString& path)
    : m_path(path)
    , m_file(path)
{
    // Unbuffered: every piece goes from the file straight into the reader's
    // buffer and is decrypted there.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        failed();
    const qint64 size = m_file.size();
    QByteArray head(int(std::min(size, kHeaderLength)), Qt::Uninitialized);
    readExactly(head.data(), head.size());
    m_bodyEnd = size;
    if (head.startsWith("ZUVI")) {
        // The length test comes first because at(4) needs a fifth byte. The smallest encrypted
        // file has 17 + 16 = 33 bytes and an empty body; one of 100 bytes holds its body at
        // offsets 17 to 83.
        if (head.size() < 5 || head.at(4) != 2 || size < kHeaderLength + kTagLength) {
            m_form = Form::other;
            return;
        }
        m_form = Form::encrypted;
        m_nonce = head.mid(5, 12);
        m_bodyStart = kHeaderLength;
        m_bodyEnd = size - kTagLength;
        m_tag.resize(kTagLength);
        if (!m_file.seek(m_bodyEnd))
            failed();
        readExactly(m_tag.data(), kTagLength);
    }
    restart();
}

void ProfileBodyStream::setKey(QByteArray key)
{
    if (key.size() != 16)
        throw std::invalid_argument(QStringLiteral("profile key 必须 16 字节，实际 %1").arg(key.size()).toStdString());
    m_key = std::move(key);
    restart();
}

void ProfileBodyStream::restart()
{
    if (!m_file.seek(m_bodyStart))
        failed();
    m_position = m_bodyStart;
    m_checked = false;
    // GCM keeps a running state from the first byte, so every pass needs a new decryptor.
    m_decryptor.reset();
    if (m_form == Form::encrypted && !m_key.isEmpty())
        m_decryptor = std::make_unique<AesGcmDecryptor>(m_key, m_nonce);
}

size_t ProfileBodyStream::read(char* out, size_t size)
{
    if (m_form == Form::other || (m_form == Form::encrypted && !m_decryptor))
        throw std::logic_error("the profile body is not open for reading as a stream");
    // Callers pass a size above 0, since an empty piece is taken for the end of the body.
    const qint64 piece = std::min<qint64>(qint64(size), m_bodyEnd - m_position);
    if (piece <= 0) {
        // m_checked lets read() be called again at the end without finishing the decryptor twice.
        if (m_form == Form::encrypted && !m_checked) {
            if (!m_decryptor->finish(m_tag.constData()))
                throw ProfileFormatError(EncryptedProfileIo::decryptFailedMessage.toStdString());
            m_checked = true;
        }
        return 0;
    }
    readExactly(out, piece);
    m_position += piece;
    if (m_decryptor && !m_decryptor->update(out, piece))
        throw ProfileFormatError(EncryptedProfileIo::decryptFailedMessage.toStdString());
    return size_t(piece);
}

void ProfileBodyStream::readExactly(char* out, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 got = m_file.read(out + done, size - done);
        if (got < 0)
            failed();
        // The file shrank after its size was taken; without this throw the loop would never end.
        if (got == 0)
            throw ProfileReadError(QStringLiteral("%1: the file ended early").arg(m_path).toStdString());
        done += got;
    }
}

void ProfileBodyStream::failed() const
{
    throw ProfileReadError(QStringLiteral("%1: %2").arg(m_path, m_file.errorString()).toStdString());
}

} // namespace kestivo
