/*
 * Offers a fixed language table to QML and writes the picked code into the application settings.
 * choose updates the settings, the watch sees the new locale and raises changed, and QML then
 * reads entries again. The current language is not stored here, so a locale changed elsewhere
 * shows up in the menu as well.
 */
#include "views/signin/language_selector_model.h"

#include "l10n/app_localizations.h"

#include <algorithm>

namespace kestivo {

const QList<LanguageChoice>& languageChoices()
{
    static const QList<LanguageChoice> table {
        { QStringLiteral("zh_CN"), QStringLiteral("中文"), QStringLiteral("🇨🇳") },
        { QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("🌐") },
        { QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral("🇯🇵") },
        { QStringLiteral("ru"), QStringLiteral("Русский"), QStringLiteral("🇷🇺") },
    };
    return table;
}

LanguageSelectorModel::LanguageSelectorModel(AppSetting& setting, QObject* parent)
    : QObject(parent)
    , m_setting(setting)
{
    // The node carries the other settings too; comparing the locale keeps their changes from
    // rebuilding the menu.
    m_watch = reactive::watch(m_setting.node(), [this](const AppSettingProps& before, const AppSettingProps& after) {
        if (before.locale != after.locale)
            Q_EMIT changed();
    });
}

QVariantList LanguageSelectorModel::entries() const
{
    const auto& current = m_setting.state().locale;
    QVariantList list;
    for (const auto& choice : languageChoices()) {
        // No entry is current while the settings hold no locale, or hold one that is outside the
        // table.
        list.append(QVariantMap {
            { QStringLiteral("code"), choice.code },
            { QStringLiteral("name"), choice.name },
            { QStringLiteral("flag"), choice.flag },
            { QStringLiteral("current"), current.has_value() && *current == choice.code },
        });
    }
    return list;
}

QString LanguageSelectorModel::tooltip() const
{
    return appLocalizations().text(QStringLiteral("switchLanguage"));
}

void LanguageSelectorModel::choose(const QString& code)
{
    const auto& table = languageChoices();
    if (std::none_of(table.begin(), table.end(), [&](const LanguageChoice& c) { return c.code == code; }))
        return;
    m_setting.updateState([&](const AppSettingProps& old) {
        auto next = old;
        next.locale = code;
        return next;
    });
}

} // namespace kestivo
