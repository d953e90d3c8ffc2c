#include "widgets/emoji_spans.h"

#include <QRegularExpression>

namespace kestivo {

namespace {

const QRegularExpression& emojiPattern()
{
    // One emoji: a pair of regional indicators (a flag), or a pictographic
    // character (or a keycap base followed by the keycap mark) with its
    // presentation selector and skin-tone modifier, joined to further ones
    // by ZWJ.
    static const QRegularExpression pattern(
        QStringLiteral("[\\x{1F1E6}-\\x{1F1FF}]{2}"
                       "|(?:\\p{Extended_Pictographic}|[#*0-9]\\x{FE0F}?\\x{20E3})\\x{FE0F}?[\\x{1F3FB}-\\x{1F3FF}]?"
                       "(?:\\x{200D}\\p{Extended_Pictographic}\\x{FE0F}?[\\x{1F3FB}-\\x{1F3FF}]?)*"));
    return pattern;
}

} // namespace

QList<EmojiSpan> emojiSpans(const QString& text)
{
    QList<EmojiSpan> spans;
    qsizetype at = 0;
    auto matches = emojiPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() > at)
            spans.append({ text.mid(at, match.capturedStart() - at), false });
        spans.append({ match.captured(), true });
        at = match.capturedEnd();
    }
    if (at < text.size())
        spans.append({ text.mid(at), false });
    return spans;
}

QString emojiRichText(const QString& text)
{
    QString out;
    for (const EmojiSpan& span : emojiSpans(text)) {
        const QString escaped = span.text.toHtmlEscaped();
        out += span.emoji
            ? QStringLiteral("<span style=\"font-family:'Twemoji'\">") + escaped + QStringLiteral("</span>")
            : escaped;
    }
    return out;
}

} // namespace kestivo
