/*
 * Reads the login page's title and subtitle from base64-encoded build settings. The text passes
 * through base64 clean-up, strict base64 and UTF-8 decoding, and a cut to one line; a failure at
 * any step makes the caller's default text appear instead.
 */
#include "account/panel/login_copy.h"

#include "common/build_values.h"
#include "common/strict_codec.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestivo::account {

namespace {

/// Standard base64 with its padding, or none for a character outside both
/// alphabets (after percent-escapes are undone).
std::optional<QString> normalizeBase64(const QString& text)
{
    // Percent-escapes are undone first, since the percent sign itself would be refused below.
    QString unescaped = text.contains(u'%') ? QUrl::fromPercentEncoding(text.toUtf8()) : text;
    QString out;
    for (const QChar c : unescaped) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/')
            out += c;
        else if (u == '-')
            out += u'+';
        else if (u == '_')
            out += u'/';
        else if (u == '=')
            continue;
        else
            return std::nullopt;
    }
    // A single leftover character carries just 6 bits, too few for a byte. So 5 characters are
    // refused, while 6 get two padding signs and 7 get one.
    if (out.size() % 4 == 1)
        return std::nullopt;
    while (out.size() % 4 != 0)
        out += u'=';
    return out;
}

// The {app} placeholder is replaced only in decoded settings; the default text is returned
// untouched.
QString fromSetting(const char* key, const QString& defaultText)
{
    const auto decoded = decodeLoginCopy(BuildValues::instance().value(QString::fromLatin1(key)));
    if (!decoded)
        return defaultText;
    QString text = *decoded;
    return text.replace(QStringLiteral("{app}"), QStringLiteral("Kestivo"));
}

} // namespace

std::optional<QString> decodeLoginCopy(const QString& encoded)
{
    const QString trimmed = encoded.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto normalized = normalizeBase64(trimmed);
    if (!normalized)
        return std::nullopt;
    const auto bytes = strictBase64Decode(*normalized);
    if (!bytes)
        return std::nullopt;
    const auto text = strictUtf8Decode(*bytes);
    if (!text)
        return std::nullopt;
    // Trimming before the split keeps leading line breaks from making the first line empty. A text
    // of a line break, "Hello", a line break and "World" gives "Hello".
    const QString whole = text->trimmed();
    if (whole.isEmpty())
        return std::nullopt;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    return whole.split(lineBreaks).first().trimmed();
}

QString loginTitle(const QString& defaultText)
{
    return fromSetting(kLoginTitleKey, defaultText);
}

QString loginSubtitle(const QString& defaultText)
{
    return fromSetting(kLoginSubtitleKey, defaultText);
}

} // namespace kestivo::account
