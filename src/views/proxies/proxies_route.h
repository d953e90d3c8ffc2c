#pragma once

// The proxies page as a route of the window, so that the home's node
// selector (and anything else) can open it by its location.

#include "models/group.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace kestivo {

class AppController;
class Router;

inline const QString kProxiesLocation = QStringLiteral("/proxies");

/// autoTestGroup: the automatic test of a group opened in a tab (the home's
/// latency service); empty: no automatic test.
void registerProxiesPage(Router& router, AppController& controller,
                         std::function<QCoro::Task<bool>(Group)> autoTestGroup = {});

} // namespace kestivo
