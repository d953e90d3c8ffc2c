#pragma once

// Cuts a text into runs of plain text and runs of emoji, so that the emoji
// can be drawn in the emoji font while the rest keeps the text's own.

#include <QList>
#include <QString>

namespace kestivo {

struct EmojiSpan {
    QString text;
    bool emoji = false;
    friend bool operator==(const EmojiSpan&, const EmojiSpan&) = default;
};

/// The runs of `text` in order; none for an empty text. A flag (two
/// regional indicators), a joined sequence (ZWJ), a presentation selector
/// or a skin-tone modifier stay inside their emoji's run.
QList<EmojiSpan> emojiSpans(const QString& text);

/// The runs as rich text: the text escaped, the emoji in the "Twemoji" font.
QString emojiRichText(const QString& text);

} // namespace kestivo
