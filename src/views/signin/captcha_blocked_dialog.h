#pragma once

// The dialog that sends the user to the panel's website when the
// verification cannot be completed in the app: "Got it" closes it, and,
// when the website address is usable, "Open website" opens it in the
// browser.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestivo {

/// opener: the browser; the system's URL handler when null.
QCoro::Task<> showCaptchaBlockedDialog(QString panelMessage, std::function<bool(const QUrl&)> opener = nullptr);

} // namespace kestivo
