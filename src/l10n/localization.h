#pragma once

// The interface language as the views and the rest of the application see
// it: applies the language setting, tells when the language changed, and
// gives QML the message lookup. The settings owner calls
// `applyLanguageSetting` at start-up (right after the configuration is
// loaded) and whenever the stored `locale` changes; the panel SDK reads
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

public:
    static Localization& instance();
    static Localization* create(QQmlEngine*, QJSEngine*);

    /// The locale of a stored language setting ("zh_CN", "en", "ja", "ru", or
    /// none): its parts as written, Simplified Chinese when none is set or the
    /// setting does not parse.
    static LocaleTag interfaceLocale(const std::optional<QString>& setting);

    /// Loads the language of the setting; emits `languageChanged` when the
    /// current locale name moved.
    void applyLanguageSetting(const std::optional<QString>& setting);

    /// The text of a message key (or computed name) in the current language.
    /// QML bindings that read `localeName` alongside re-evaluate on a change.
    Q_INVOKABLE QString t(const QString& key, const QVariantList& args = {}) const;

    QString localeName() const;
    QString panelContentLanguage() const;

Q_SIGNALS:
    void languageChanged();

private:
    Localization() = default;
    std::optional<QString> m_loadedLocale;
};

} // namespace kestivo
