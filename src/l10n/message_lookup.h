#pragma once

// The catalogue of one language: every message key mapped to a fixed text or
// to a template that joins literal pieces with its positional arguments. A
// count is worded by the language's plural forms: "{0, plural, one {# rule}
// other {# rules}}" picks the form of the number in argument 0 ("=N" for an
// exact number, then the language's category, then "other"), "#" standing
// for the number.
// Each language's catalogue is built from its embedded file at first use and
// kept for the life of the process, compactly: every key and text in one
// block, and each message a few offsets into it (a hash of strings held
// about eight times the file's size).

#include "l10n/message_arg.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace kestivo {

class MessageLookup {
public:
    /// The catalogue of exactly this locale name ("en", "zh_CN", ...), or
    /// nullptr when the program carries none for it.
    static const MessageLookup* forLocale(const QString& localeName);

    const QString& localeName() const { return m_localeName; }
    /// The keys in catalogue (file) order.
    QStringList keys() const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    /// The raw text of a key as the catalogue stores it ({0}, {1} for arguments).
    std::optional<QString> rawText(const QString& key) const;
    /// The message evaluated with its arguments; none when the key is absent.
    std::optional<QString> evaluate(const QString& key, const QList<MessageArg>& args = {}) const;

    /// Joins a template text ("{0} / {1}") with the arguments' text forms; a
    /// placeholder without a matching argument stays as written. Plural forms
    /// are chosen by the rules of `localeName`.
    static QString format(const QString& text, const QList<MessageArg>& args,
                          const QString& localeName = QStringLiteral("en"));

    /// The CLDR cardinal category of a whole number in a language: "one",
    /// "few", "many" or "other".
    static QString pluralCategory(const QString& localeName, qint64 number);

private:
    /// A stretch of a block of text.
    struct Span {
        quint32 offset = 0;
        quint32 length = 0;
    };
    struct Piece {
        Span literal;
        int argument = -1;
    };
    struct Message {
        Span key;
        Span text;
        /// The template's pieces in m_pieces; none for a simple message.
        quint32 firstPiece = 0;
        quint32 pieceCount = 0;
        /// The text holds plural forms: evaluated as it stands at each use.
        bool plural = false;
    };

    MessageLookup(const QString& localeName, const QByteArray& data);
    const Message* find(QStringView key) const;
    QStringView keyOf(quint32 index) const;
    /// The block's text without a copy: the block never changes once built,
    /// and a catalogue is never released.
    QString textOf(Span span) const;
    /// Appends the pieces of `text` (whose first character is at `base` in
    /// its block) to `out`.
    static void parse(QStringView text, quint32 base, int argCount, std::vector<Piece>& out);
    static QString join(QStringView block, const Piece* pieces, size_t count, const QList<MessageArg>& args);
    /// The text with each plural block replaced by the form its number takes;
    /// none when the text holds no plural block.
    static std::optional<QString> choosePluralForms(const QString& text, const QList<MessageArg>& args,
                                                    const QString& localeName);

    QString m_localeName;
    /// Every key and text, one after another.
    QString m_block;
    std::vector<Message> m_messages; ///< in file order
    std::vector<quint32> m_byKey; ///< indexes into m_messages, sorted by key
    std::vector<Piece> m_pieces;
};

} // namespace kestivo
