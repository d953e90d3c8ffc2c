/*
 * Hashes a device block by block up to its end, and checks whether a text has the form of such a
 * digest.
 */
#include "updates/package_hash.h"

#include <QCryptographicHash>

namespace kestivo {

std::optional<QString> packageSha256(QIODevice& device)
{
    constexpr qint64 kBlock = 1 << 20;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 read = device.read(block.data(), kBlock);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        // The last block is usually shorter than the buffer, so only the bytes just read are
        // added; the rest is stale or uninitialised.
        hash.addData(QByteArrayView(block.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool isSha256Hex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 64)
        return false;
    return std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

} // namespace kestivo
