/*
 * Decodes base64, UTF-8 and JSON by refusing bad input instead of repairing it. The decoders
 * report refusal as nullopt, the JSON reader by throwing.
 */
#include "common/strict_codec.h"

#include "common/json_reader.h"

#include <QStringDecoder>

namespace kestivo {

std::optional<QByteArray> strictBase64Decode(const QByteArray& text)
{
    // An empty text passes every test and decodes to empty bytes, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (const char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/' || c == '=';
        if (!alphabet)
            return std::nullopt;
    }
    // Padding may fill only the last one or two places: "QQ==" passes, "Q===" fails because 1 < 2,
    // and "QQ=A" fails with one "=" in two remaining characters.
    const auto padding = text.indexOf('=');
    if (padding >= 0 && (padding < text.size() - 2 || text.mid(padding).count('=') != text.size() - padding))
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::optional<QByteArray> strictBase64Decode(const QString& text)
{
    // Checked before toLatin1(), which cannot represent every character.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return strictBase64Decode(text.toLatin1());
}

std::optional<QString> strictUtf8Decode(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Json strictJsonParse(const std::string& text)
{
    std::string refusal;
    try {
        return readJson(text, { kMaxStrictJsonDepth });
    } catch (const JsonTooDeep&) {
        refusal = "nesting deeper than " + std::to_string(kMaxStrictJsonDepth) + " levels";
    } catch (const JsonTooLarge&) {
        refusal = "more than " + std::to_string(kMaxJsonValues) + " values";
    }
    // Callers treat every unreadable document alike, as a parse error.
    throw Json::parse_error::create(101, 0, refusal, nullptr);
}

} // namespace kestivo
