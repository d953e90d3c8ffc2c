#pragma once

// What an options row or a text row does on a tap, for QML: opens its dialog
// and reports the answer (none when dismissed, which every receiver treats
// as no change).

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class OptionsRowAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER m_title NOTIFY changed FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> texts MEMBER m_texts NOTIFY changed FINAL)
    Q_PROPERTY(int selectedIndex MEMBER m_selectedIndex NOTIFY changed FINAL)

public:
    using QObject::QObject;
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();
    /// -1: dismissed.
    void answered(int index);

private:
    QString m_title;
    QStringList m_texts;
    int m_selectedIndex = -1;
};

class InputRowAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER m_title NOTIFY changed FINAL)
    Q_PROPERTY(QString value MEMBER m_value NOTIFY changed FINAL)
    Q_PROPERTY(QString resetValue MEMBER m_resetValue NOTIFY changed FINAL)
    Q_PROPERTY(bool hasResetValue MEMBER m_hasResetValue NOTIFY changed FINAL)
    /// function(text) -> error text or "" (optional).
    Q_PROPERTY(QJSValue validator READ validator WRITE setValidator NOTIFY changed FINAL)

public:
    using QObject::QObject;
    QJSValue validator() const { return m_validator; }
    void setValidator(const QJSValue& validator)
    {
        m_validator = validator;
        Q_EMIT changed();
    }
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();
    /// `given` false: dismissed.
    void answered(bool given, const QString& text);

private:
    QString m_title, m_value, m_resetValue;
    bool m_hasResetValue = false;
    QJSValue m_validator;
};

} // namespace kestivo
