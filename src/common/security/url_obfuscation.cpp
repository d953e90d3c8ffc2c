/*
 * Turns addresses into base64 of their XORed UTF-8 bytes and back, with keys taken from the build
 * values. Reading undoes the steps through two strict decoders, whose empty result says that the
 * text was not in this form. The readers of stored addresses then hand the text back as it came,
 * while the reader for built-in entries throws and the list builder skips that entry.
 */
#include "common/security/url_obfuscation.h"

#include "common/build_values.h"

#include <QStringDecoder>
#include <QUrl>

#include <stdexcept>

namespace kestivo {

namespace {

const QString kPlaceholderEntry = QStringLiteral("REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL");

/// Without its key the form would be plain base64 (or garbage when read):
/// refuse instead.
QByteArray urlKey()
{
    return BuildValues::instance().require(QStringLiteral("XOR_KEY")).toUtf8();
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call; ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList builtinEntries()
{
    const QByteArray listText = BuildValues::instance().value(QStringLiteral("BUILTIN_OSS_URLS")).toUtf8();
    // With exceptions off, malformed JSON gives a discarded value, which is no array, so the list
    // comes out empty.
    const Json list = Json::parse(listText.constBegin(), listText.constEnd(), nullptr, false);
    QStringList entries;
    if (!list.is_array())
        return entries;
    for (const auto& entry : list) {
        if (entry.is_string())
            entries.append(entry.get<QString>());
    }
    return entries;
}

} // namespace

QByteArray xorWithKey(const QByteArray& bytes, const QByteArray& key)
{
    if (key.isEmpty())
        return bytes;
    QByteArray out = bytes;
    // With a 3-byte key, byte 4 meets key byte 1 (4 % 3). The length stays the same.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out;
}

QString obfuscateUrl(const QString& address)
{
    // Returned before the key is asked for, so an empty address works without one.
    if (address.isEmpty())
        return address;
    return QString::fromLatin1(xorWithKey(address.toUtf8(), urlKey()).toBase64());
}

std::optional<QString> obfuscateUrlOrNull(const std::optional<QString>& address)
{
    if (!address)
        return std::nullopt;
    return obfuscateUrl(*address);
}

QString deobfuscateUrl(const QString& value)
{
    if (value.isEmpty())
        return value;
    const auto bytes = strictBase64(value);
    if (!bytes)
        return value;
    return strictUtf8(xorWithKey(*bytes, urlKey())).value_or(value);
}

QString deobfuscateUrl(const Json& value)
{
    if (!value.is_string())
        return QString();
    return deobfuscateUrl(value.get<QString>());
}

std::optional<QString> deobfuscateUrlOrNull(const Json& value)
{
    // Tested first because the call below would turn null into the empty text.
    if (value.is_null())
        return std::nullopt;
    return deobfuscateUrl(value);
}

QString xorBase64Deobfuscate(const QString& text)
{
    const auto bytes = strictBase64(text);
    if (!bytes)
        throw std::invalid_argument("scrambled text is not valid base64");
    const auto plain
        = strictUtf8(xorWithKey(*bytes, BuildValues::instance().require(QStringLiteral("OSS_URL_KEY")).toUtf8()));
    if (!plain)
        throw std::invalid_argument("scrambled text does not decode to UTF-8");
    return *plain;
}

QStringList deobfuscateOssUrls()
{
    QStringList result;
    for (const QString& entry : builtinEntries()) {
        if (entry.isEmpty() || entry == kPlaceholderEntry)
            continue;
        QString plain;
        try {
            plain = xorBase64Deobfuscate(entry);
        } catch (const std::exception&) {
            continue;
        }
        const QUrl url(plain, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            continue;
        // Compares exact text: two addresses that differ only by a trailing slash both stay.
        if (!result.contains(plain))
            result.append(plain);
    }
    return result;
}

} // namespace kestivo
