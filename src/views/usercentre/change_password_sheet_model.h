#pragma once

// The password sheet: the current, new and repeated password, checked here
// first, then changed at the panel. Where the panel ends the session with the
// change, the session is signed in again with the new password; a remembered
// password follows the change. The passwords stay in this model and the
// secure store: nothing here logs them.

#include "account/models/result.h"
#include "account/storage/board_storage_service.h"
#include "common/json.h"
#include "common/required.h"
#include "state/app_controller_port.h"
#include "usercentre/password_change.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

struct ChangePasswordDeps {
    Required<QCoro::Task<>()> ensureReady;
    /// The panel's normalised reply; a refused request throws.
    Required<QCoro::Task<Json>(QString path, Json body)> post;
    /// Fails when the panel no longer takes the session.
    Required<QCoro::Task<>()> probe;
    /// A new sign-in; true when the panel gave a new session.
    Required<QCoro::Task<bool>(QString email, QString password)> signIn;
    /// The signed-in account's e-mail, empty when the session has none.
    Required<QString()> accountEmail;
    Required<QCoro::Task<account::Result<account::SavedCredentials>>()> savedCredentials;
    Required<QCoro::Task<account::Result<bool>>(QString email, QString password, bool remember)> saveCredentials;
    Required<void(QString text, ToastKind kind)> toast;
    Required<void()> close;
};

class ChangePasswordSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed FINAL)
    Q_PROPERTY(QString next READ next WRITE setNext NOTIFY changed FINAL)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY changed FINAL)
    Q_PROPERTY(bool hideCurrent READ hideCurrent WRITE setHideCurrent NOTIFY changed FINAL)
    Q_PROPERTY(bool hideNext READ hideNext WRITE setHideNext NOTIFY changed FINAL)
    Q_PROPERTY(bool hideConfirm READ hideConfirm WRITE setHideConfirm NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)

public:
    explicit ChangePasswordSheetModel(ChangePasswordDeps deps, QObject* parent = nullptr);

    QString current() const { return m_current; }
    QString next() const { return m_next; }
    QString confirm() const { return m_confirm; }
    void setCurrent(const QString& text);
    void setNext(const QString& text);
    void setConfirm(const QString& text);
    bool hideCurrent() const { return m_hideCurrent; }
    bool hideNext() const { return m_hideNext; }
    bool hideConfirm() const { return m_hideConfirm; }
    void setHideCurrent(bool on);
    void setHideNext(bool on);
    void setHideConfirm(bool on);
    bool busy() const { return m_busy; }

    Q_INVOKABLE void submitNow();
    QCoro::Task<> submit();
    /// The outcome of the last change that went through, for the tests.
    std::optional<usercentre::PasswordChangeOutcome> lastOutcome() const { return m_lastOutcome; }

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> submitSteps(QPointer<ChangePasswordSheetModel> self);
    static QCoro::Task<> rememberNewPassword(ChangePasswordDeps deps, QString accountEmail, QString password);
    void setText(QString& field, const QString& text);

    ChangePasswordDeps m_deps;
    QString m_current, m_next, m_confirm;
    bool m_hideCurrent = true, m_hideNext = true, m_hideConfirm = true;
    bool m_busy = false;
    std::optional<usercentre::PasswordChangeOutcome> m_lastOutcome;
};

} // namespace kestivo
