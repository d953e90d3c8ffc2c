#pragma once

// Finding and registering the catalogue of a locale name. All catalogues are
// part of the program; "en", "ja", "ru" and "zh_CN" are the names for which a
// catalogue can be set up (a name whose catalogue the build does not carry
// yet registers nothing and reads English).

#include <QString>
#include <QStringList>

namespace kestivo {

class MessageLookup;

class MessagesAll {
public:
    /// The locale names a catalogue can be set up for, in this order.
    static const QStringList& catalogueNames();
    /// The catalogue of exactly "en", "ja", "ru" or "zh_CN" (case-sensitive),
    /// else nullptr ("zh", "zh_TW" and "en_US" give nullptr).
    static const MessageLookup* findExact(const QString& localeName);
    static bool messagesExistFor(const QString& localeName);
    /// Resolves the name against the names with a catalogue, then finds it.
    static const MessageLookup* findGeneratedMessagesFor(const QString& localeName);
    /// Registers the catalogue of the name; false (nothing registered) when
    /// the name resolves to no catalogue name.
    static bool initializeMessages(const QString& localeName);
};

} // namespace kestivo
