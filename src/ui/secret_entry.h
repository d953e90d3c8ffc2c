#pragma once

// What assistive technology reads of a secret text field: Qt Quick hands a
// text input's own text to the accessibility bus even while it shows a
// mask, so any process on the session's bus could read a typed password.
// A `SecretEntry` inside the field gives its input an accessible interface
// of ours instead: the same role, name, states, geometry and caret, and as
// text the mask the field shows (its clear text only while the field shows
// it in clear).

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QAccessibleInterface;

namespace kestivo {

class SecretEntry : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    /// The text input whose text stays off the accessibility bus.
    Q_PROPERTY(QQuickItem* input READ input WRITE setInput NOTIFY inputChanged FINAL)

public:
    using QObject::QObject;

    QQuickItem* input() const { return m_input; }
    void setInput(QQuickItem* input);

    void classBegin() override { }
    void componentComplete() override;

    /// What assistive technology reads as the text of an input `SecretEntry`
    /// guards: the mask while it echoes one, else its text.
    static QString accessibleText(const QObject* input);

Q_SIGNALS:
    void inputChanged();

private:
    void guard();
    void takeOver();

    QPointer<QQuickItem> m_input;
    QMetaObject::Connection m_windowWatch;
    bool m_complete = false;
};

} // namespace kestivo
