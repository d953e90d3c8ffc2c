/*
 * Reduces a locale name to one of four tags by its first letters.
 */
#include "l10n/panel_content_language.h"

#include "l10n/intl.h"

namespace kestivo {

QString panelContentLanguage(const QString& localeName)
{
    const auto tag = QString(localeName).replace(u'_', u'-').toLower();
    // "zh_Hant_HK" is "zh-hant-hk" by now; region or script alone is enough for "zh-TW", so
    // "zh_TW" matches too.
    if (tag.startsWith(u"zh")) {
        const bool traditional = tag.contains(u"tw") || tag.contains(u"hk") || tag.contains(u"hant");
        return traditional ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
    }
    if (tag.startsWith(u"ru"))
        return QStringLiteral("ru-RU");
    return QStringLiteral("en-US");
}

QString currentPanelContentLanguage()
{
    return panelContentLanguage(Intl::instance().currentLocale());
}

} // namespace kestivo
