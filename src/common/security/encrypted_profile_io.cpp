/*
 * Loads profile files as plain bytes, text or a stream, and saves them through AtomicWriteQueue.
 * readAsBytes does the whole-file work, and readAsUtf8 and readAsString put a text check on its
 * result; openStream leaves the decryption to ProfileBodyStream. Reads wait for the profile key
 * only once a file has turned out to be encrypted, while writeAsBytes loads it inside the queued
 * job.
 */
#include "common/security/encrypted_profile_io.h"

#include "common/security/profile_body_stream.h"
#include "common/security/profile_crypto.h"
#include "common/security/profile_key.h"
#include "common/storage/atomic_file.h"

#include <QFile>
#include <QStringDecoder>

namespace kestivo {

const QString EncryptedProfileIo::decryptFailedMessage = QStringLiteral("订阅文件解密失败：客户端将自动重新拉取订阅。");

QCoro::Task<QByteArray> EncryptedProfileIo::readAsBytes(QString path)
{
    // Profiles are read at start-up: the time to drop what interrupted writes
    // of this file left beside it.
    removeStaleTemporaryFiles(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ProfileReadError(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // readAll() hands back what it got before an error, so without this test a cut-off body would
    // pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        throw ProfileReadError(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    if (!ProfileCrypto::isEncrypted(bytes))
        co_return bytes;
    const QByteArray key = co_await ProfileKey::get();
    if (!ProfileCrypto::decryptInPlace(bytes, key))
        throw ProfileFormatError(decryptFailedMessage.toStdString());
    co_return bytes;
}

QCoro::Task<std::unique_ptr<ProfileBodyStream>> EncryptedProfileIo::openStream(QString path)
{
    removeStaleTemporaryFiles(path);
    auto body = std::make_unique<ProfileBodyStream>(path);
    switch (body->form()) {
    case ProfileBodyStream::Form::plain:
        break;
    case ProfileBodyStream::Form::encrypted:
        // read() refuses an encrypted body until its key is set. The file is already open, so a
        // write that replaces it during this wait does not change what the stream reads.
        body->setKey(co_await ProfileKey::get());
        break;
    case ProfileBodyStream::Form::other:
        // A null pointer is an answer here, not a failure: the caller must test for it and turn to
        // readAsBytes.
        co_return std::unique_ptr<ProfileBodyStream>();
    }
    co_return body;
}

QCoro::Task<QByteArray> EncryptedProfileIo::readAsUtf8(QString path)
{
    co_return checkedUtf8(co_await readAsBytes(std::move(path)));
}

QByteArray EncryptedProfileIo::checkedUtf8(QByteArray bytes)
{
    // As the text read: a byte-order mark at the start is no part of it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (!QByteArrayView(bytes).isValidUtf8())
        throw ProfileFormatError("the profile body is not valid UTF-8");
    return bytes;
}

QCoro::Task<QString> EncryptedProfileIo::readAsString(QString path)
{
    const QByteArray bytes = co_await readAsBytes(path);
    // Stateless makes a sequence cut off at the end an error instead of input held for a later
    // call. The decoder runs when its result becomes a QString, so hasError() has to come after
    // that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ProfileFormatError("the profile body is not valid UTF-8");
    co_return text;
}

QCoro::Task<> EncryptedProfileIo::writeAsBytes(QString path, QByteArray plain)
{
    // The write takes its place in the path's queue now; the key may still
    // be loading, and a later write must not overtake this one meanwhile.
    std::function<QCoro::Task<QByteArray>()> encrypted = [plain = std::move(plain)]() -> QCoro::Task<QByteArray> {
        const QByteArray key = co_await ProfileKey::get();
        co_return ProfileCrypto::encrypt(plain, key);
    };
    co_await AtomicWriteQueue::instance().write(std::move(path), std::move(encrypted));
}

QCoro::Task<> EncryptedProfileIo::writeAsString(QString path, QString text)
{
    co_await writeAsBytes(std::move(path), text.toUtf8());
}

QCoro::Task<> EncryptedProfileIo::writeRawBytes(QString path, QByteArray bytes)
{
    // The same queue as in writeAsBytes, so raw and encrypted writes to one path keep the order of
    // their calls.
    co_await AtomicWriteQueue::instance().write(std::move(path), std::move(bytes));
}

} // namespace kestivo
