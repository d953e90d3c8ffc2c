#pragma once

// The registration page's state: the form the panel's guest configuration
// asks for (an e-mail whole or as a name part with an allowed suffix, an
// e-mail code when the panel verifies addresses, an invite code required,
// optional or fixed by the remote configuration), the move to the
// configuration source that serves new accounts with this e-mail, the human
// verification, and the registration, which stores the credentials and
// closes the page a second later.

#include "boardsdk/config_api.h"
#include "common/required.h"
#include "views/signin/panel_form_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {
class BoardStorageService;
}

namespace kestivo {

struct RegisterPageDeps {
    /// The panel's guest configuration (none when unreadable) and its
    /// invalidation after a move to another configuration source.
    // optional: the guest configuration's read when empty (tests hand in the panel's switches)
    std::function<QCoro::Task<std::optional<boardsdk::ConfigModel>>()> readConfig = {};
    // optional: the guest configuration's invalidation when empty (tests count it)
    std::function<void()> invalidateConfig = {};
    /// The remote configuration's fixed invite code, read afresh each time.
    // optional: the board configuration's when empty (tests set their own)
    std::function<QString()> fixedInviteCode = {};
    /// Calls onChange, while context lives, whenever the remote
    /// configuration's state changes.
    // optional: the board configuration's changes when empty (tests change it by hand)
    std::function<void(QObject* context, std::function<void()> onChange)> watchConfig = {};
    /// The configuration source for a new account: none when it cannot be
    /// decided now; the switch fails with its error.
    Required<QCoro::Task<std::optional<int>>(QString email)> resolveMode;
    Required<QCoro::Task<>(int mode)> switchMode;
    PanelFormServices form;
    Required<QCoro::Task<bool>(QString email, QString password, std::optional<QString> invite, QString code,
                               std::optional<Json> fields)>
        registerAccount;
    /// The session's message and failure after a refused registration.
    Required<std::optional<QString>()> errorMessage;
    Required<std::exception_ptr()> lastError;
    std::shared_ptr<account::BoardStorageService> storage;
    Required<void()> showInviteRequired;
    Required<void(const QString& message)> showCaptchaBlocked;
    std::chrono::milliseconds closeDelay { 1000 };
};

class RegisterPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// True until the guest configuration's first answer.
    Q_PROPERTY(bool configLoading READ configLoading NOTIFY changed FINAL)
    Q_PROPERTY(bool emailVerify READ emailVerify NOTIFY changed FINAL)
    Q_PROPERTY(bool inviteForce READ inviteForce NOTIFY changed FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> suffixes READ suffixes NOTIFY changed FINAL)
    Q_PROPERTY(int suffixIndex READ suffixIndex WRITE setSuffixIndex NOTIFY changed FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed FINAL)
    Q_PROPERTY(QString namePart READ namePart WRITE setNamePart NOTIFY changed FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed FINAL)
    Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed FINAL)
    Q_PROPERTY(QString invite READ invite WRITE setInvite NOTIFY changed FINAL)
    Q_PROPERTY(bool inviteFixed READ inviteFixed NOTIFY changed FINAL)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(bool sending READ sending NOTIFY changed FINAL)
    Q_PROPERTY(bool passwordVisible MEMBER m_passwordVisible NOTIFY changed FINAL)
    Q_PROPERTY(bool repeatVisible MEMBER m_repeatVisible NOTIFY changed FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed FINAL)
    Q_PROPERTY(QString repeatError READ repeatError NOTIFY changed FINAL)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed FINAL)

public:
    explicit RegisterPageModel(RegisterPageDeps deps, QObject* parent = nullptr);

    bool configLoading() const { return !m_configRead; }
    bool emailVerify() const { return m_config && m_config->isEmailVerify; }
    bool inviteForce() const { return m_config && m_config->isInviteForce; }
    QStringList suffixes() const { return m_config ? m_config->emailWhitelistSuffix : QStringList(); }
    int suffixIndex() const { return m_suffixIndex; }
    void setSuffixIndex(int index);
    QString email() const { return m_email; }
    void setEmail(const QString& text) { setField(m_email, m_emailError, text); }
    QString namePart() const { return m_namePart; }
    void setNamePart(const QString& text) { setField(m_namePart, m_emailError, text); }
    QString password() const { return m_password; }
    void setPassword(const QString& text) { setField(m_password, m_passwordError, text); }
    QString repeat() const { return m_repeat; }
    void setRepeat(const QString& text) { setField(m_repeat, m_repeatError, text); }
    QString invite() const { return m_invite; }
    void setInvite(const QString& text);
    bool inviteFixed() const;
    QString code() const { return m_code; }
    void setCode(const QString& text) { setField(m_code, m_codeError, text); }
    bool busy() const { return m_busy; }
    bool sending() const { return m_sending; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString repeatError() const { return m_repeatError; }
    QString codeError() const { return m_codeError; }

    /// Reads the guest configuration and follows the fixed invite code.
    Q_INVOKABLE void start();
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void close();

    /// The address as the form composes it from the configuration held now.
    QString composeEmail() const;
    QCoro::Task<> loadConfig();
    QCoro::Task<> sendEmailCode();
    QCoro::Task<> registerAccount();

Q_SIGNALS:
    void changed();

private:
    void setField(QString& field, QString& error, const QString& text);
    void syncInviteFromConfig();
    /// Runs the field checks; true when all pass.
    bool validate();
    QCoro::Task<bool> switchToRegistrationChain(QString email);

    RegisterPageDeps m_deps;
    std::optional<boardsdk::ConfigModel> m_config;
    bool m_configRead = false;
    int m_suffixIndex = -1;
    QString m_email;
    QString m_namePart;
    QString m_password;
    QString m_repeat;
    QString m_invite;
    QString m_code;
    bool m_busy = false;
    bool m_sending = false;
    bool m_passwordVisible = false;
    bool m_repeatVisible = false;
    QString m_emailError;
    QString m_passwordError;
    QString m_repeatError;
    QString m_codeError;
};

} // namespace kestivo
