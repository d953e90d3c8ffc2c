#pragma once

// Another program holds the mixed port: the message in a dialog whose button
// opens the network settings, where the proxy port is the second row.

#include "views/tools/tools_services.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace kestivo {

/// Completes when the dialog has closed (and the settings opened, when asked).
QCoro::Task<> offerPortSetting(QString message, ToolsServices services);

} // namespace kestivo
