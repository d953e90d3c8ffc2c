#pragma once

// The start-up gate's call into the remote configuration: read the start-up
// settings, then build BoardConfig on them. Failures are logged and start-up
// goes on without an account configuration.

#include <QCoro/QCoroTask>

namespace kestivo::account {

/// Never fails; true when BoardConfig is initialised afterwards.
QCoro::Task<bool> initializeAccountConfiguration();

} // namespace kestivo::account
