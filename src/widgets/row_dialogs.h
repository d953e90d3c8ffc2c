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
    /// A view model that checks and takes the text itself, by the row's
    /// `inputId`: `validate(id, text)` -> error text or "", and
    /// `answerInput(id, given, text)`. Used before `validator`. The answer
    /// reaches it even when the row is built anew while the dialog is open
    /// (its page's rows follow the model), and no script closure of the
    /// page is called from the dialog.
    Q_PROPERTY(QObject* target READ target WRITE setTarget NOTIFY changed FINAL)
    Q_PROPERTY(QString inputId MEMBER m_inputId NOTIFY changed FINAL)

public:
    using QObject::QObject;
    QJSValue validator() const { return m_validator; }
    void setValidator(const QJSValue& validator)
    {
        m_validator = validator;
        Q_EMIT changed();
    }
    QObject* target() const { return m_target; }
    void setTarget(QObject* target)
    {
        m_target = target;
        Q_EMIT changed();
    }
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();
    /// `given` false: dismissed.
    void answered(bool given, const QString& text);

private:
    QString m_title, m_value, m_resetValue, m_inputId;
    bool m_hasResetValue = false;
    QJSValue m_validator;
    QPointer<QObject> m_target;
};

} // namespace kestivo
