#pragma once

// The sign-in page's state: the two inputs and the remember tick, the saved
// credentials, the configuration-source warm-up for the typed e-mail, the
// sign-in button's label and state while the panel side starts, and the
// banner that explains a failed start with a network diagnosis (one
// diagnosis per failure; a result of a superseded one is dropped). The page's
// QML lays these out through the skin's login layout.

#include "account/panel/board_initialization_notifier.h"
#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "common/required.h"
#include "views/signin/language_selector_model.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {
class BoardStorageService;
class OssModeManager;
} // namespace kestivo::account

namespace kestivo {

/// What the page needs of the account session.
class LoginSession {
public:
    virtual ~LoginSession() = default;
    /// True when signed in; a refusal or failure leaves errorMessage set.
    virtual QCoro::Task<bool> login(QString email, QString password) = 0;
    virtual bool isLoading() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    /// True once after the panel ended the last session by refusing its
    /// token and nobody has told the user yet.
    virtual bool takeExpiryNotice() { return false; }
};

struct LoginPageDeps {
    std::shared_ptr<account::BoardInitializationNotifier> init;
    std::shared_ptr<account::BoardStorageService> storage;
    std::shared_ptr<account::OssModeManager> modes;
    std::shared_ptr<LoginSession> session;
    /// The unreachable-panel diagnosis.
    // optional: the account layer's when empty (tests hand in their verdict)
    std::function<QCoro::Task<NetDiagnosis>()> diagnose = {};
    /// The sentence of a verdict.
    // optional: the shared sentences when empty (tests hand in their own)
    std::function<QString(NetVerdict)> verdictText = {};
    Required<void(const QString&)> successToast;
    /// The failure dialog for a refused sign-in.
    Required<void(const QString& message)> showFailure;
    /// The dialog that tells why the last session ended: its sign-in expired.
    Required<QCoro::Task<>()> showExpiryNotice;
    /// The panel's switches from the remote configuration.
    // optional: the board configuration's when empty (tests set the switch)
    std::function<bool()> supportAvailable = {};
    // optional: the board configuration's when empty (tests set the switch)
    std::function<bool()> mailLoginAvailable = {};
    /// The other sign-in pages, each completing when it is closed.
    Required<QCoro::Task<>()> openRegister;
    Required<QCoro::Task<>()> openForgotPassword;
    /// The mail-link sheet, handed the typed e-mail and the view's width.
    Required<void(const QString& email, double viewWidth)> openMailLogin;
    Required<void()> openSupport;
};

class LoginPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed FINAL)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed FINAL)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed FINAL)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    /// "none", "failure" or "unreadable".
    Q_PROPERTY(QString bannerKind READ bannerKind NOTIFY changed FINAL)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed FINAL)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed FINAL)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed FINAL)
    Q_PROPERTY(bool supportVisible READ supportVisible NOTIFY changed FINAL)
    Q_PROPERTY(bool mailLoginVisible READ mailLoginVisible NOTIFY changed FINAL)
    /// The skin's sign-in layout, or the page's own for a skin without one.
    Q_PROPERTY(QUrl skinLayout READ skinLayout CONSTANT FINAL)
    /// The skin's accent for links and the tick box.
    Q_PROPERTY(QColor accentLight READ accentLight CONSTANT FINAL)
    Q_PROPERTY(QColor accentDark READ accentDark CONSTANT FINAL)
    Q_PROPERTY(kestivo::LanguageSelectorModel* languages READ languages CONSTANT FINAL)
public:
    explicit LoginPageModel(LoginPageDeps deps, QObject* parent = nullptr);
    ~LoginPageModel() override;

    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool remember() const { return m_remember; }
    void setRemember(bool remember);
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString title() const;
    QString subtitle() const;
    QString buttonLabel() const;
    bool buttonEnabled() const;
    bool loading() const;
    QString bannerKind() const;
    QString bannerText() const;
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    bool supportVisible() const;
    bool mailLoginVisible() const;
    QUrl skinLayout() const;
    QColor accentLight() const;
    QColor accentDark() const;
    LanguageSelectorModel* languages() const { return m_languages; }
    /// The language menu of the page's bar; the page does not own it.
    void setLanguages(LanguageSelectorModel* languages) { m_languages = languages; }

    /// Loads the saved credentials and starts the panel side; when the
    /// panel has just ended the session, tells the user why.
    Q_INVOKABLE void start();
    /// The banner's "Retry": starts the panel side over.
    Q_INVOKABLE void retry();
    /// The sign-in button.
    Q_INVOKABLE void submit();
    /// The register link: the registration page, then the saved
    /// credentials again (a new account stores them) and a fresh start.
    Q_INVOKABLE void openRegister();
    /// The forgot-password link: the reset page, then a fresh start.
    Q_INVOKABLE void openForgotPassword();
    Q_INVOKABLE void openMailLogin(double viewWidth);
    Q_INVOKABLE void openSupport();

    /// Completes once the saved credentials were read (or failed to).
    QCoro::Task<> loadSavedCredentials();
    QCoro::Task<bool> login();
    bool diagnosisRunning() const { return m_running; }
    const std::optional<NetDiagnosis>& diagnosis() const { return m_diagnosis; }

Q_SIGNALS:
    void changed();

private:
    void prefetchRoute();
    void syncInitDiag();
    void initializePanel();
    void explainExpiry();
    bool initFailed() const;
    bool initLoading() const;

    LoginPageDeps m_deps;
    QString m_email;
    QString m_password;
    bool m_remember = false;
    bool m_passwordVisible = false;
    QString m_emailError;
    QString m_passwordError;
    std::optional<QString> m_lastPrefetched;
    std::optional<NetDiagnosis> m_diagnosis;
    bool m_running = false;
    int m_generation = 0;
    bool m_armed = false;
    QPointer<LanguageSelectorModel> m_languages;
    reactive::Subscription m_initWatch;
    int m_unreadableListener = -1;
};

} // namespace kestivo
