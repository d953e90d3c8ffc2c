#pragma once

// The mail-link sign-in sheet: asks the panel to mail a one-time login link
// to the typed address (after a best-effort move to that account's
// configuration source), then signs in with the code found in the pasted
// link. The clipboard is read only right after a link was sent, and only
// taken when it holds a code and the link field is empty.

#include "boardsdk/auth_api.h"
#include "common/required.h"
#include "views/signin/panel_form_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestivo {

struct MailLoginDeps {
    /// Only its readiness guard, toasts, failure notification and close
    /// are used here.
    PanelFormServices form;
    Required<QCoro::Task<>(QString email)> moveToAccountSource;
    Required<QCoro::Task<boardsdk::MailLinkSendResult>(QString email)> sendLink;
    Required<QCoro::Task<bool>(QString email, QString code)> signIn;
    /// The session's message, failure and detail after a refused sign-in.
    Required<std::optional<QString>()> errorMessage;
    Required<std::exception_ptr()> lastError;
    Required<std::optional<QString>()> errorDetail;
    /// A notification that is a dialog for network failures, else a toast.
    Required<void(const QString& message, std::exception_ptr error, std::optional<QString> detail)> showFailure;
    /// The clipboard's plain text.
    // optional: the system clipboard when empty (tests paste their own text)
    std::function<QString()> clipboardText = {};
};

class MailLoginSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sign-in page")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed FINAL)
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY changed FINAL)
    Q_PROPERTY(bool sending READ sending NOTIFY changed FINAL)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed FINAL)
    /// The panel accepted a request: the sheet asks for the link.
    Q_PROPERTY(bool sent READ sent NOTIFY changed FINAL)

public:
    MailLoginSheetModel(QString email, MailLoginDeps deps, QObject* parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString& text);
    QString link() const { return m_link; }
    void setLink(const QString& text);
    bool sending() const { return m_sending; }
    bool submitting() const { return m_submitting; }
    bool sent() const { return m_sent; }

    Q_INVOKABLE void send();
    Q_INVOKABLE void submit();
    /// The paste button: the clipboard's text, trimmed, unchecked.
    Q_INVOKABLE void paste();
    /// "Send login email" in the paste state: back to the request state.
    Q_INVOKABLE void requestAgain();

    QCoro::Task<> sendLink();
    QCoro::Task<> signIn();

Q_SIGNALS:
    void changed();

private:
    void tryClipboard();

    MailLoginDeps m_deps;
    QString m_email;
    QString m_link;
    bool m_sending = false;
    bool m_submitting = false;
    bool m_sent = false;
};

} // namespace kestivo
