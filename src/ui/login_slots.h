#pragma once

// What the sign-in page hands a skin's sign-in layout: ready-made views (as
// components the skin places), the heading texts and the sign-in action for
// skins that draw their own button. The skin's page derives from
// LoginPageBase and reads its slots.

#include "ui/held_pointer.h"

#include <QObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

/// The sign-in action: its label ("Loading configuration..." or "Login"),
/// whether the session is signing in, and whether a press signs in.
class LoginAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label MEMBER m_label NOTIFY changed FINAL)
    Q_PROPERTY(bool loading MEMBER m_loading NOTIFY changed FINAL)
    /// False while initialising or signing in: a press does nothing.
    Q_PROPERTY(bool pressable MEMBER m_pressable NOTIFY changed FINAL)

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
    /// A press while pressable.
    void pressed();

private:
    QString m_label;
    bool m_loading = false;
    bool m_pressable = false;
};

#define KESTIVO_LOGIN_VIEW_SLOTS(X)                                                                                    \
    X(languageSelector)                                                                                                \
    X(supportButton)                                                                                                   \
    X(logo)                                                                                                            \
    X(emailLabel)                                                                                                      \
    X(emailField)                                                                                                      \
    X(passwordLabel)                                                                                                   \
    X(passwordField)                                                                                                   \
    X(optionsRow)                                                                                                      \
    X(errorBanner)                                                                                                     \
    X(primaryButton)                                                                                                   \
    X(registerRow)

class LoginSlots : public QObject {
    Q_OBJECT
    QML_ELEMENT
#define KESTIVO_LOGIN_SLOT_PROPERTY(name) Q_PROPERTY(QQmlComponent* name MEMBER m_##name NOTIFY changed FINAL)
    KESTIVO_LOGIN_VIEW_SLOTS(KESTIVO_LOGIN_SLOT_PROPERTY)
#undef KESTIVO_LOGIN_SLOT_PROPERTY
    Q_PROPERTY(QString title MEMBER m_title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle MEMBER m_subtitle NOTIFY changed FINAL)
    // The action belongs to the sign-in page; a gone one reads as none.
    Q_PROPERTY(kestivo::LoginAction* loginAction READ loginAction WRITE setLoginAction NOTIFY changed FINAL)

public:
    using QObject::QObject;

    LoginAction* loginAction() const
    {
        return m_loginAction;
    }
    void setLoginAction(LoginAction* action)
    {
        setHeld(m_loginAction, action, this, &LoginSlots::changed);
    }

Q_SIGNALS:
    void changed();

private:
#define KESTIVO_LOGIN_SLOT_MEMBER(name) QQmlComponent* m_##name = nullptr;
    KESTIVO_LOGIN_VIEW_SLOTS(KESTIVO_LOGIN_SLOT_MEMBER)
#undef KESTIVO_LOGIN_SLOT_MEMBER
    QString m_title;
    QString m_subtitle;
    QPointer<LoginAction> m_loginAction;
};

/// A skin's sign-in page.
class LoginPageBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestivo::LoginSlots* pageSlots READ pageSlots WRITE setPageSlots NOTIFY pageSlotsChanged FINAL)

public:
    using QQuickItem::QQuickItem;

    LoginSlots* pageSlots() const { return m_pageSlots; }
    void setPageSlots(LoginSlots* slots) { setHeld(m_pageSlots, slots, this, &LoginPageBase::pageSlotsChanged); }

Q_SIGNALS:
    void pageSlotsChanged();

private:
    QPointer<LoginSlots> m_pageSlots;
};

} // namespace kestivo
