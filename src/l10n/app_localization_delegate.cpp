/*
 * Holds the fixed list of interface locales and tests a requested locale against it by language
 * code.
 */
#include "l10n/app_localization_delegate.h"

#include <QHash>

namespace kestivo {

namespace {

QString normalLanguage(const QString& code)
{
    static const QHash<QString, QString> replaced {
        { "in", "id" }, { "iw", "he" }, { "ji", "yi" }, { "jw", "jv" }, { "mo", "ro" },
    };
    return replaced.value(code, code);
}

} // namespace

const QList<LocaleTag>& AppLocalizationDelegate::supportedLocales()
{
    static const QList<LocaleTag> locales {
        { "en", std::nullopt, std::nullopt },
        { "ja", std::nullopt, std::nullopt },
        { "ru", std::nullopt, std::nullopt },
        { "zh", std::nullopt, QStringLiteral("CN") },
    };
    return locales;
}

bool AppLocalizationDelegate::isSupported(const LocaleTag& locale) const
{
    // Both sides pass through normalLanguage, so a match does not depend on which of two
    // equivalent codes the list uses. The comparison is case-sensitive: "ja" matches, "JA" does
    // not.
    const auto language = normalLanguage(locale.languageCode);
    return std::any_of(supportedLocales().begin(), supportedLocales().end(),
                       [&](const LocaleTag& supported) { return normalLanguage(supported.languageCode) == language; });
}

} // namespace kestivo
