#pragma once

// The two questions of the signed-in devices page in one dialog: signing out
// one device (title, body, a red "Sign out") and signing out all others,
// which adds the box that also resets the subscription. The box starts
// clear every time the dialog opens.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class LoginDevicesDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in devices page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString body READ body CONSTANT FINAL)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT FINAL)
    /// The "also reset the subscription" box is shown.
    Q_PROPERTY(bool offersReset READ offersReset CONSTANT FINAL)
    Q_PROPERTY(bool resetChosen READ resetChosen WRITE setResetChosen NOTIFY changed FINAL)

public:
    LoginDevicesDialogModel(QString title, QString body, QString confirmText, bool offersReset,
                            QObject* parent = nullptr)
        : QObject(parent)
        , m_title(std::move(title))
        , m_body(std::move(body))
        , m_confirmText(std::move(confirmText))
        , m_offersReset(offersReset)
    { }

    QString title() const { return m_title; }
    QString body() const { return m_body; }
    QString confirmText() const { return m_confirmText; }
    bool offersReset() const { return m_offersReset; }
    bool resetChosen() const { return m_resetChosen; }
    void setResetChosen(bool chosen)
    {
        if (chosen == m_resetChosen)
            return;
        m_resetChosen = chosen;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QString m_body;
    QString m_confirmText;
    bool m_offersReset = false;
    bool m_resetChosen = false;
};

} // namespace kestivo
