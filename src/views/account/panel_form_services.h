#pragma once

// What the signed-out forms (registration, password reset) ask of the panel
// side and the shell: the readiness guard, the human verification, the
// e-mail code request, toasts, the failure notification and closing the
// page. Unset members take the application's own.

#include "account/panel/captcha_gate.h"
#include "app_controller_port.h"
#include "common/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace kestivo {

struct PanelFormServices {
    std::function<QCoro::Task<>()> ensureReady;
    std::function<QCoro::Task<account::CaptchaGateResult>(std::function<bool()> shown)> passCaptcha;
    std::function<QCoro::Task<bool>(QString email, Json fields)> sendCode;
    std::function<void(const QString& text, ToastKind kind)> toast;
    std::function<void(const QString& message, std::exception_ptr error, const QString& title)> showFailure;
    /// Closes the page (back to the sign-in page).
    std::function<void()> close;

    /// Fills every unset member with the application's own.
    void fillDefaults();
    /// The gate's form fields as a request body part.
    static Json toJson(const QMap<QString, QString>& fields);
};

} // namespace kestivo
