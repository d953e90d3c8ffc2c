#pragma once

// The catalogue of one language: every message key mapped to a fixed text or
// to a template that joins literal pieces with its positional arguments.
// Each language's catalogue is built from its embedded file at first use and
// kept for the life of the process.

#include "l10n/message_arg.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kestivo {

class MessageLookup {
public:
    /// The catalogue of exactly this locale name ("en", "zh_CN", ...), or
    /// nullptr when the program carries none for it.
    static const MessageLookup* forLocale(const QString& localeName);

    const QString& localeName() const { return m_localeName; }
    /// The keys in catalogue (map) order.
    const QStringList& keys() const { return m_keys; }
    bool contains(const QString& key) const { return m_messages.contains(key); }
    /// The raw text of a key as the catalogue stores it ({0}, {1} for arguments).
    std::optional<QString> rawText(const QString& key) const;
    /// The message evaluated with its arguments; none when the key is absent.
    std::optional<QString> evaluate(const QString& key, const QList<MessageArg>& args = {}) const;

    /// Joins a template text ("{0} / {1}") with the arguments' text forms; a
    /// placeholder without a matching argument stays as written.
    static QString format(const QString& text, const QList<MessageArg>& args);

private:
    struct Piece {
        QString literal;
        int argument = -1;
    };
    struct Message {
        QString text;
        QList<Piece> pieces; ///< empty for a simple message
    };

    MessageLookup(const QString& localeName, const QByteArray& data);
    static QList<Piece> parse(const QString& text, int argCount);
    static QString join(const QList<Piece>& pieces, const QList<MessageArg>& args);

    QString m_localeName;
    QStringList m_keys;
    QHash<QString, Message> m_messages;
};

} // namespace kestivo
