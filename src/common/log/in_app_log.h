#pragma once

// Where the loggers hand in-app log entries once the application is ready.
// The application shell installs the handler (it appends a Log record to the
// in-app list in a queued task) and sets the ready flag when the controller
// exists; until then entries go to the log file only.

#include "enum/enums.h"

#include <QString>

#include <functional>

namespace kestivo {

/// level, payload (already scrubbed, "[Kestivo] ..."), local time text.
using InAppLogHandler = std::function<void(LogLevel level, const QString& payload, const QString& dateTime)>;

/// Installs the process-wide handler; returns the previous one.
InAppLogHandler setInAppLogHandler(InAppLogHandler handler);
/// Set once the application controller exists; never cleared in the app.
void setAppReady(bool ready);
bool isAppReady();
/// Hands one entry to the handler when the application is ready and one is
/// installed. Never throws.
void addInAppLog(LogLevel level, const QString& payload);

} // namespace kestivo
