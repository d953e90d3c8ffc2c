#pragma once

// Modal dialogs as requests: a caller hands over a QML component and its
// view model and awaits the answer; the overlay host draws the top request.
// Every way of closing (a button, Esc or a tap outside when dismissible, the
// page under it being left, the overlay going away) completes the caller's
// task.

#include "common/async/completer.h"
#include "state/app_controller_port.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The content of the message dialog.
class MessageDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dialog service")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString message READ message CONSTANT FINAL)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT FINAL)
    /// Empty: no cancel button.
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT FINAL)

public:
    MessageDialogModel(QString title, QString message, QString confirmText, QString cancelText)
        : m_title(std::move(title))
        , m_message(std::move(message))
        , m_confirmText(std::move(confirmText))
        , m_cancelText(std::move(cancelText))
    { }
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString confirmText() const { return m_confirmText; }
    QString cancelText() const { return m_cancelText; }

private:
    QString m_title, m_message, m_confirmText, m_cancelText;
};

/// How a dialog request is shown.
struct DialogOptions {
    /// A tap outside or Esc closes it without a value; otherwise only its
    /// own buttons (or the overlay going away) close it.
    bool dismissible = true;
    /// It opens over the home, so it takes the home's brand tint where the
    /// skin gives pop-ups one.
    bool overHome = false;
    /// The application's own question rather than its page's: leaving the
    /// page does not close it.
    bool outlivesPage = false;
};

class DialogService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ open NOTIFY dialogChanged FINAL)
    Q_PROPERTY(QUrl component READ component NOTIFY dialogChanged FINAL)
    Q_PROPERTY(QObject* model READ model NOTIFY dialogChanged FINAL)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY dialogChanged FINAL)
    /// The top dialog opens over the home, so it takes the home's brand tint
    /// where the skin gives pop-ups one.
    Q_PROPERTY(bool overHome READ overHome NOTIFY dialogChanged FINAL)
    /// Raised for every new top request, so the host rebuilds its content.
    Q_PROPERTY(int serial READ serial NOTIFY dialogChanged FINAL)

public:
    static DialogService* instance();
    static DialogService* create(QQmlEngine*, QJSEngine*);

    /// Shows component with {model} as a modal dialog; the service owns the
    /// model from now on. None at once when no overlay host is on screen,
    /// when dismissed, or when closed without a value.
    QCoro::Task<std::optional<QVariant>> showCommonDialog(QUrl component, QObject* model, DialogOptions options = {});
    /// True confirmed, false cancelled, none closed otherwise; without
    /// `cancelable`, no cancel button. A raw failure text is logged and
    /// shown humanised.
    QCoro::Task<std::optional<bool>> showMessage(QString title, QString message,
                                                 std::optional<QString> confirmText = std::nullopt,
                                                 bool cancelable = true, DialogOptions options = {});
    /// As showMessage with both button texts given (cancel first); without
    /// `dismissible`, only its buttons answer.
    QCoro::Task<std::optional<bool>> showChoice(QString title, QString message, QString confirmText, QString cancelText,
                                                DialogOptions options = {});
    /// A toast; nothing for an empty text.
    static void showNotifier(const QString& text, ToastKind kind = ToastKind::info, bool passive = false);

    /// The overlay host is on screen (a dialog can be shown) or gone.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();
    bool attached() const { return m_attached; }
    /// Closes the top dialog with a value.
    Q_INVOKABLE void close(const QVariant& result);
    /// Closes the dialog showing `model` with a value, only while it is the
    /// top one: a second press of a closed dialog's button must not answer
    /// the dialog beneath. False when it was not on top.
    Q_INVOKABLE bool closeFor(QObject* model, const QVariant& result);
    /// Closes the top dialog without a value (a tap outside, Esc).
    Q_INVOKABLE void dismiss();
    /// Closes every dialog without a value (the overlay going away).
    void closeAll();
    /// Closes the dialogs that belong to the page under them, without a
    /// value (the page is being left); their callers hear it once the
    /// navigation is through, so that none of them runs in its middle.
    void closePageDialogs();

    bool open() const { return !m_stack.isEmpty(); }
    QUrl component() const { return open() ? m_stack.last().component : QUrl(); }
    QObject* model() const { return open() ? m_stack.last().model.data() : nullptr; }
    bool dismissible() const { return open() && m_stack.last().options.dismissible; }
    bool overHome() const { return open() && m_stack.last().options.overHome; }
    int serial() const { return m_serial; }

Q_SIGNALS:
    void dialogChanged();

private:
    DialogService() = default;

    struct Request {
        QUrl component;
        QPointer<QObject> model;
        DialogOptions options;
        std::shared_ptr<Completer<std::optional<QVariant>>> done;
    };
    void finishTop(std::optional<QVariant> result);
    static void finish(const Request& request, std::optional<QVariant> result);

    QList<Request> m_stack;
    bool m_attached = false;
    int m_serial = 0;
};

} // namespace kestivo
