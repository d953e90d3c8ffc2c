/*
 * Resolves a locale name to one of the catalogue names and registers its catalogue with Intl.
 * initializeMessages resolves against the plain list of names, while findGeneratedMessagesFor
 * accepts only names whose catalogue really loads.
 */
#include "l10n/messages_all.h"

#include "l10n/intl.h"
#include "l10n/locale_names.h"
#include "l10n/message_lookup.h"

namespace kestivo {

const QStringList& MessagesAll::catalogueNames()
{
    static const QStringList names { "en", "ja", "ru", "zh_CN" };
    return names;
}

const MessageLookup* MessagesAll::findExact(const QString& localeName)
{
    // Names outside the list stop here, so they leave no entry in the lookup's cache.
    if (!catalogueNames().contains(localeName))
        return nullptr;
    return MessageLookup::forLocale(localeName);
}

bool MessagesAll::messagesExistFor(const QString& localeName)
{
    return findExact(localeName) != nullptr;
}

const MessageLookup* MessagesAll::findGeneratedMessagesFor(const QString& localeName)
{
    const auto resolved = LocaleNames::verify(localeName, &MessagesAll::messagesExistFor);
    return resolved ? findExact(*resolved) : nullptr;
}

bool MessagesAll::initializeMessages(const QString& localeName)
{
    const auto resolved
        = LocaleNames::verify(localeName, [](const QString& name) { return catalogueNames().contains(name); });
    if (!resolved)
        return false;
    auto& intl = Intl::instance();
    intl.installRegistry();
    if (!intl.isRegistered(*resolved)) {
        const auto canonicalName = LocaleNames::canonical(*resolved);
        if (const auto* catalogue = findGeneratedMessagesFor(canonicalName)) {
            // Registered under both spellings, so that either the resolved or the canonical name
            // leads to the same catalogue.
            intl.registerCatalogue(*resolved, catalogue);
            intl.registerCatalogue(canonicalName, catalogue);
        }
    }
    // Means that the name is known, even when no catalogue was found to register.
    return true;
}

} // namespace kestivo
