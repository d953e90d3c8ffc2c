#pragma once

// What the signed-out forms (registration, password reset) ask of the panel
// side and the shell: the readiness guard, the human verification, the
// e-mail code request, toasts, the failure notification and closing the
// page. Unset members but the closing take the application's own.

#include "account/panel/captcha_gate.h"
#include "common/json.h"
#include "common/required.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace kestivo {

struct PanelFormServices {
    // optional: the panel client's readiness guard when empty (tests hand in their own)
    std::function<QCoro::Task<>()> ensureReady = {};
    // optional: the panel's human verification when empty (tests hand in its answer)
    std::function<QCoro::Task<account::CaptchaGateResult>(std::function<bool()> shown)> passCaptcha = {};
    // optional: the panel's code request when empty (tests hand in its answer)
    std::function<QCoro::Task<bool>(QString email, Json fields)> sendCode = {};
    // optional: the application's toasts when empty (tests record them)
    std::function<void(const QString& text, ToastKind kind)> toast = {};
    // optional: the application's failure notification when empty (tests record it)
    std::function<void(const QString& message, std::exception_ptr error, const QString& title)> showFailure = {};
    /// Closes the page (back to the sign-in page).
    Required<void()> close;

    /// Fills every unset member with the application's own.
    void fillDefaults();
    /// The gate's form fields as a request body part.
    static Json toJson(const QMap<QString, QString>& fields);

    /// Asks the panel for an e-mail code behind the readiness guard and the
    /// human verification, while shown() holds. Toasts sentText when the
    /// code went out, or refusedText (with the verification's fail-open hint)
    /// when the panel refused; gives true only when sent. A verification
    /// that did not pass gives false without a toast; failures of the guard
    /// or of the request propagate.
    static QCoro::Task<bool> requestEmailCode(PanelFormServices services, QString email, std::function<bool()> shown,
                                              QString sentText, QString refusedText);
};

/// Stores an edited field; an edit clears the field's complaint until the
/// next check. False when the text did not change.
bool editFormField(QString& field, QString& error, const QString& text);

/// The complaint of one field: the emptyKey text when value is empty, the
/// invalidKey text when invalid, else none.
QString formFieldError(const QString& value, const char* emptyKey, bool invalid, const char* invalidKey);

} // namespace kestivo
