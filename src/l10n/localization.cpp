/*
 * Turns a stored language setting into the loaded locale and gives QML the texts that go with it.
 * applyLanguageSetting loads first and compares Intl's current name with the last one seen
 * afterwards, so listeners of languageChanged already read the new language. No text is kept here:
 * each lookup goes through to the current catalogue when it is called.
 */
#include "l10n/localization.h"

#include "l10n/app_localization_delegate.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "l10n/panel_content_language.h"

#include <QHash>
#include <QQmlEngine>

namespace kestivo {

Localization& Localization::instance()
{
    static auto* localization = new Localization();
    return *localization;
}

Localization* Localization::create(QQmlEngine*, QJSEngine*)
{
    auto* localization = &instance();
    // Without this the QML engine would own the object and delete it with itself, while instance()
    // still hands it out.
    QJSEngine::setObjectOwnership(localization, QJSEngine::CppOwnership);
    return localization;
}

LocaleTag Localization::interfaceLocale(const std::optional<QString>& setting)
{
    if (auto locale = utils().getLocaleForString(setting))
        return *locale;
    // Dereferenced without a test, so the literal must stay one that getLocaleForString can parse.
    return *utils().getLocaleForString(QStringLiteral("zh_CN"));
}

std::optional<QString> Localization::languageOwnName(const QString& tag)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("en"), QStringLiteral("English") },
        { QStringLiteral("ja"), QStringLiteral("日本語") },
        { QStringLiteral("ru"), QStringLiteral("Русский") },
        { QStringLiteral("zh_CN"), QStringLiteral("简体中文") },
    };
    const auto found = names.constFind(tag);
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

void Localization::applyLanguageSetting(const std::optional<QString>& setting)
{
    AppLocalizationDelegate().load(interfaceLocale(setting));
    const auto current = Intl::instance().currentLocale();
    // m_loadedLocale starts empty and so equals no name: the first call emits even if the locale
    // did not move.
    if (m_loadedLocale == current)
        return;
    m_loadedLocale = current;
    Q_EMIT languageChanged();
}

QString Localization::t(const QString& key, const QVariantList& args) const
{
    QList<MessageArg> messageArgs;
    for (const auto& arg : args)
        messageArgs.append(MessageArg::fromVariant(arg));
    return appLocalizations().text(key, messageArgs);
}

QString Localization::localeName() const
{
    return Intl::instance().currentLocale();
}

QString Localization::panelContentLanguage() const
{
    return currentPanelContentLanguage();
}

} // namespace kestivo
