#pragma once

// The language menu of the sign-in pages: the four interface languages in a
// fixed order, which one is current (the settings' locale), and the choice,
// which writes the locale and leaves every other setting as it was.

#include "state/holders/app_config_notifier.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

struct LanguageChoice {
    QString code;
    QString name;
    QString flag;
};

/// zh_CN, en, ja, ru, in the menu's order.
const QList<LanguageChoice>& languageChoices();

class LanguageSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made over the application settings")
    /// One map a language: code, name, flag and current (bool).
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed FINAL)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed FINAL)

public:
    explicit LanguageSelectorModel(AppSetting& setting, QObject* parent = nullptr);

    QVariantList entries() const;
    QString tooltip() const;
    /// Writes `code` as the locale; an unknown code is ignored.
    Q_INVOKABLE void choose(const QString& code);

Q_SIGNALS:
    void changed();

private:
    AppSetting& m_setting;
    reactive::Subscription m_watch;
};

} // namespace kestivo
