#include "subscription/profile_body_store.h"

#include "common/board_decrypt_helper.h"
#include "common/log/file_logger.h"
#include "common/security/encrypted_profile_io.h"
#include "common/security/profile_crypto.h"
#include "common/security/profile_key.h"
#include "pipeline/config_sanity.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace kestivo::subscription {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("profile_body_store"));
    return instance;
}

/// Bytes in the encrypted profile form that this installation's key opens.
QCoro::Task<bool> opensWithProfileKey(QByteArray bytes)
{
    if (!ProfileCrypto::isEncrypted(bytes))
        co_return false;
    const QByteArray key = co_await ProfileKey::get();
    try {
        co_return ProfileCrypto::tryDecrypt(bytes, key).has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

QCoro::Task<Profile> ProfileBodyStore::saveFile(Profile profile, QString path, QByteArray bytes,
                                                std::function<DateTime()> now)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A reply that merely starts with the magic is no profile file: only one
    // that opens with our key is stored unchanged, anything else is checked
    // like any other body.
    const bool ownFile = co_await opensWithProfileKey(bytes);
    if (ownFile) {
        co_await EncryptedProfileIo::writeRawBytes(path, bytes);
        profile.lastUpdateDate = now ? now() : DateTime::now();
        co_return profile;
    }
    if (ProfileCrypto::isEncrypted(bytes))
        logger().warning(QStringLiteral("内容以加密文件标记开头，但无法用本机密钥解开，按普通内容检查"));

    QString body = QString::fromUtf8(bytes);
    const DecryptResult decrypted = BoardDecryptHelper::smartDecryptWithXorKey(body);
    if (decrypted.success)
        body = decrypted.content;
    if (!configHasRealNodes(body))
        throw std::runtime_error(kNoRealNodes);
    co_await EncryptedProfileIo::writeAsString(path, body);
    profile.lastUpdateDate = now ? now() : DateTime::now();
    co_return profile;
}

} // namespace kestivo::subscription
