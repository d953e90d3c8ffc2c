#pragma once

// The dialog that tells the user the panel no longer accepts the sign-in:
// "Login Expired" with one "Login Again", closed only by its button.

#include <QCoro/QCoroTask>

namespace kestivo {

/// Completes when the dialog closes; overHome: it opens over the home page.
QCoro::Task<> showTokenExpiredDialog(bool overHome = false);

} // namespace kestivo
