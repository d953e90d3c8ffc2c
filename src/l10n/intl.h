#pragma once

// The process-wide message-lookup facility: the current locale name, the
// registry of catalogues by locale name, and the lookup of a key with its
// English fallback. Until the first registry is installed every lookup answers
// with the English text it was given. Runs on the UI thread only.

#include "l10n/message_arg.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class MessageLookup;

class Intl {
public:
    static Intl& instance();

    /// The locale name set by the last load; "en_US" (and recorded) when none was set.
    QString currentLocale();
    void setCurrentLocale(const QString& localeName);

    /// The text of `key` in the current locale's catalogue. No catalogue, or
    /// no entry for the key: `englishText`. An empty key uses the text as key.
    QString message(const QString& englishText, const QString& key = {}, const QList<MessageArg>& args = {});
    /// The text of `key` in the current locale's catalogue; none without a
    /// registry, a catalogue or an entry for the key.
    std::optional<QString> translated(const QString& key, const QList<MessageArg>& args = {});

    bool hasRegistry() const { return m_registry.has_value(); }
    /// Installs an empty registry unless one is installed already.
    void installRegistry();
    bool isRegistered(const QString& localeName) const;
    /// Stores a catalogue under a locale name; forgets the cached resolution
    /// when that name is the cached one.
    void registerCatalogue(const QString& localeName, const MessageLookup* catalogue);

    /// Back to the state of a fresh process: no registry, no locale.
    void reset();

private:
    Intl() = default;
    const MessageLookup* catalogueFor(const QString& localeName);

    std::optional<QString> m_currentLocale;
    std::optional<QHash<QString, const MessageLookup*>> m_registry;
    std::optional<QString> m_cachedLocale;
    const MessageLookup* m_cachedCatalogue = nullptr;
};

} // namespace kestivo
