#pragma once

// Message texts for the skins' QML, read again when the interface language
// changes: bindings pass `SkinTexts.revision`.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class SkinTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY languageChanged FINAL)

public:
    static SkinTexts* create(QQmlEngine*, QJSEngine*);

    int revision() const { return m_revision; }
    /// The text of a message key in the interface language.
    Q_INVOKABLE QString text(const QString& key, int revision = 0) const;

Q_SIGNALS:
    void languageChanged();

private:
    SkinTexts();
    int m_revision = 0;
};

} // namespace kestivo
