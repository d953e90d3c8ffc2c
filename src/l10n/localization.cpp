#include "l10n/localization.h"

#include "l10n/app_localization_delegate.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "l10n/panel_content_language.h"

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
    QJSEngine::setObjectOwnership(localization, QJSEngine::CppOwnership);
    return localization;
}

LocaleTag Localization::interfaceLocale(const std::optional<QString>& setting)
{
    if (auto locale = utils().getLocaleForString(setting))
        return *locale;
    return *utils().getLocaleForString(QStringLiteral("zh_CN"));
}

void Localization::applyLanguageSetting(const std::optional<QString>& setting)
{
    AppLocalizationDelegate().load(interfaceLocale(setting));
    const auto current = Intl::instance().currentLocale();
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
