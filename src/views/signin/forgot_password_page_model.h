#pragma once

// The password reset page's state, two steps on one screen: the e-mail and
// the code request (after a best-effort move to the configuration source of
// this e-mail's account and the human verification), then the code and the
// new password twice.

#include "common/enum_traits.h"
#include "common/required.h"
#include "views/signin/panel_form_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestivo {

KESTIVO_ENUM(ResetPasswordStep, sendCode, resetPassword)

struct ForgotPasswordDeps {
    PanelFormServices form;
    /// Best effort: moves to the source of this e-mail's account.
    Required<QCoro::Task<>(QString email)> moveToAccountSource;
    Required<QCoro::Task<bool>(QString email, QString password, QString code)> resetPassword;
    /// The session's message and failure after a refused reset.
    Required<std::optional<QString>()> errorMessage;
    Required<std::exception_ptr()> lastError;
};

class ForgotPasswordPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// True on the second step (code and new password).
    Q_PROPERTY(bool resetStep READ resetStep NOTIFY changed FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed FINAL)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed FINAL)
    Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool passwordHidden MEMBER m_passwordHidden NOTIFY changed FINAL)
    Q_PROPERTY(bool repeatHidden MEMBER m_repeatHidden NOTIFY changed FINAL)
    Q_PROPERTY(QString sentToText READ sentToText NOTIFY changed FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed FINAL)
    Q_PROPERTY(QString repeatError READ repeatError NOTIFY changed FINAL)

public:
    explicit ForgotPasswordPageModel(ForgotPasswordDeps deps, QObject* parent = nullptr);

    ResetPasswordStep step() const { return m_step; }
    bool resetStep() const { return m_step == ResetPasswordStep::resetPassword; }
    QString email() const { return m_email; }
    void setEmail(const QString& text) { setField(m_email, m_emailError, text); }
    QString code() const { return m_code; }
    void setCode(const QString& text) { setField(m_code, m_codeError, text); }
    QString password() const { return m_password; }
    void setPassword(const QString& text) { setField(m_password, m_passwordError, text); }
    QString repeat() const { return m_repeat; }
    void setRepeat(const QString& text) { setField(m_repeat, m_repeatError, text); }
    bool busy() const { return m_busy; }
    QString sentToText() const;
    QString emailError() const { return m_emailError; }
    QString codeError() const { return m_codeError; }
    QString passwordError() const { return m_passwordError; }
    QString repeatError() const { return m_repeatError; }

    /// The back arrow: the first step again, or closing the page there.
    Q_INVOKABLE void back();
    /// "Resend Verification Code": the first step again, address kept.
    Q_INVOKABLE void goBackToSendCode();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void close();

    QCoro::Task<> sendVerificationCode();
    QCoro::Task<> resetPassword();
    /// The whole-address check of this page.
    static bool isValidEmail(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void setField(QString& field, QString& error, const QString& text);

    ForgotPasswordDeps m_deps;
    ResetPasswordStep m_step = ResetPasswordStep::sendCode;
    QString m_email;
    QString m_code;
    QString m_password;
    QString m_repeat;
    bool m_busy = false;
    bool m_passwordHidden = true;
    bool m_repeatHidden = true;
    QString m_emailError;
    QString m_codeError;
    QString m_passwordError;
    QString m_repeatError;
};

} // namespace kestivo
