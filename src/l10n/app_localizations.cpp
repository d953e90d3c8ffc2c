/*
 * Connects the text interface to the lookup in Intl and to the English catalogue. A text is sought
 * in the current language first, then in English, and at last the key itself is formatted. load
 * prepares the catalogue and then makes its locale current, while a static initialiser hands the
 * same lookups to the lower layer as callbacks.
 */
#include "l10n/app_localizations.h"

#include "l10n/intl.h"
#include "l10n/locale_names.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"

#include "common/localized_text_source.h"

namespace kestivo {

namespace {
// The foundation below reads its own texts through this seam.
[[maybe_unused]] const bool g_localizedTextsInstalled = [] {
    // The callbacks fetch the instance and the locale on each call, so installing them during
    // static initialisation reads no text yet and later follows every change of language.
    setLocalizedTextSource({ [](const QString& key) { return appLocalizations().text(key); },
                             [] { return Intl::instance().currentLocale(); },
                             [](const QString& key, const QStringList& args) {
                                 QList<MessageArg> values;
                                 for (const QString& arg : args)
                                     values.append(arg);
                                 return appLocalizations().text(key, values);
                             } });
    return true;
}();
} // namespace

QString AppLocalizations::englishText(const QString& key, const QList<MessageArg>& args)
{
    if (const auto* english = MessageLookup::forLocale(QStringLiteral("en"))) {
        if (auto text = english->evaluate(key, args))
            return *text;
    }
    return MessageLookup::format(key, args);
}

QString AppLocalizations::text(const QString& key, const QList<MessageArg>& args) const
{
    // The English catalogue is built only for a text the current language
    // lacks: a user reading another language never holds it.
    if (!key.isEmpty()) {
        if (auto translated = Intl::instance().translated(key, args))
            return *std::move(translated);
    }
    // Reached for an empty key or one the current catalogue lacks. For an empty key, message uses
    // the English text itself as the key.
    return Intl::instance().message(englishText(key, args), key, args);
}

AppLocalizations AppLocalizations::load(const LocaleTag& locale)
{
    // One canonical name serves both calls below, so the catalogue set up and the locale made
    // current agree.
    const auto name = LocaleNames::canonical(LocaleNames::nameOf(locale));
    MessagesAll::initializeMessages(name);
    Intl::instance().setCurrentLocale(name);
    return AppLocalizations();
}

const AppLocalizations& appLocalizations()
{
    static const AppLocalizations instance;
    return instance;
}

} // namespace kestivo
