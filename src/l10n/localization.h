#pragma once

// The interface language as the views and the rest of the application see
// it: applies the language setting, tells when the language changed, and
// gives QML the message lookup. The start loads the stored language before
// any page exists; from then on the application view calls
// `applyLanguageSetting` whenever the stored `locale` changes, and every text
// on screen follows `languageChanged`. The panel SDK reads
// `panelContentLanguage` for its "Content-Language" header.

#include "common/utils.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace kestivo {

class Localization : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
    Q_PROPERTY(QString panelContentLanguage READ panelContentLanguage NOTIFY languageChanged)
    /// The lookup for bindings: `Localization.texts.t("key")`. Reading this
    /// property makes the binding depend on `languageChanged`, so its text
    /// follows the language; a bare `Localization.t(...)` call would not.
    Q_PROPERTY(kestivo::Localization* texts READ texts NOTIFY languageChanged FINAL)

public:
    static Localization& instance();
    static Localization* create(QQmlEngine*, QJSEngine*);

    /// The locale of a stored language setting ("zh_CN", "en", "ja", "ru", or
    /// none): its parts as written, Simplified Chinese when none is set or the
    /// setting does not parse.
    static LocaleTag interfaceLocale(const std::optional<QString>& setting);

    /// A shipped language's name in that language itself ("English",
    /// "日本語", "Русский", "简体中文"), whatever the interface language, so
    /// that a user who cannot read the current one still finds their own;
    /// none for a language the program does not ship.
    static std::optional<QString> languageOwnName(const QString& tag);

    /// Loads the language of the setting; emits `languageChanged` when the
    /// current locale name moved.
    void applyLanguageSetting(const std::optional<QString>& setting);

    /// The text of a message key (or computed name) in the current language.
    /// QML bindings call it through `texts` (see there).
    Q_INVOKABLE QString t(const QString& key, const QVariantList& args = {}) const;

    Localization* texts() { return this; }
    QString localeName() const;
    QString panelContentLanguage() const;

Q_SIGNALS:
    void languageChanged();

private:
    Localization() = default;
    std::optional<QString> m_loadedLocale;
};

} // namespace kestivo
