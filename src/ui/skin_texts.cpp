/*
 * Looks up message texts for QML and counts language changes, so that bindings passing the count
 * run again.
 */
#include "ui/skin_texts.h"

#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QQmlEngine>

namespace kestivo {

SkinTexts::SkinTexts()
{
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        // Raised before the signal, since bindings woken by it read the new number.
        ++m_revision;
        Q_EMIT languageChanged();
    });
}

SkinTexts* SkinTexts::create(QQmlEngine*, QJSEngine*)
{
    static SkinTexts* texts = new SkinTexts();
    QQmlEngine::setObjectOwnership(texts, QQmlEngine::CppOwnership);
    return texts;
}

QString SkinTexts::text(const QString& key, int) const
{
    return appLocalizations().text(key);
}

} // namespace kestivo
