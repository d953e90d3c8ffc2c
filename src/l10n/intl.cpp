/*
 * Keeps the current locale and a registry of catalogues, and answers key lookups from the
 * catalogue the locale resolves to. Resolution goes through LocaleNames::verify, and its outcome
 * is cached until the locale name changes, that name is registered again or reset is called.
 */
#include "l10n/intl.h"

#include "l10n/locale_names.h"
#include "l10n/message_lookup.h"

namespace kestivo {

Intl& Intl::instance()
{
    static Intl intl;
    return intl;
}

QString Intl::currentLocale()
{
    if (!m_currentLocale)
        m_currentLocale = QStringLiteral("en_US");
    return *m_currentLocale;
}

void Intl::setCurrentLocale(const QString& localeName)
{
    m_currentLocale = localeName;
}

QString Intl::message(const QString& englishText, const QString& key, const QList<MessageArg>& args)
{
    return translated(key.isEmpty() ? englishText : key, args).value_or(englishText);
}

std::optional<QString> Intl::translated(const QString& key, const QList<MessageArg>& args)
{
    // Has to come before catalogueFor, which dereferences the registry unchecked.
    if (!m_registry)
        return std::nullopt;
    const auto* catalogue = catalogueFor(currentLocale());
    if (!catalogue)
        return std::nullopt;
    return catalogue->evaluate(key, args);
}

const MessageLookup* Intl::catalogueFor(const QString& localeName)
{
    // The locale resolution runs once per change of language; every other
    // lookup reuses the pair remembered here.
    if (m_cachedLocale == localeName)
        return m_cachedCatalogue;
    // With only "en" registered, "en_US" resolves to "en" by its language part. When nothing
    // resolves, the lookup under the original name yields null, and that null is cached too.
    const auto resolved
        = LocaleNames::verify(localeName, [this](const QString& name) { return m_registry->contains(name); });
    m_cachedLocale = localeName;
    m_cachedCatalogue = m_registry->value(resolved.value_or(localeName), nullptr);
    return m_cachedCatalogue;
}

void Intl::installRegistry()
{
    if (!m_registry)
        m_registry.emplace();
}

bool Intl::isRegistered(const QString& localeName) const
{
    return m_registry && m_registry->contains(localeName);
}

void Intl::registerCatalogue(const QString& localeName, const MessageLookup* catalogue)
{
    installRegistry();
    // Only the pointer is stored and nothing here deletes it, so the catalogue must outlive its
    // registration.
    m_registry->insert(localeName, catalogue);
    if (m_cachedLocale == localeName)
        m_cachedLocale.reset();
}

void Intl::reset()
{
    m_currentLocale.reset();
    m_registry.reset();
    m_cachedLocale.reset();
    m_cachedCatalogue = nullptr;
}

} // namespace kestivo
