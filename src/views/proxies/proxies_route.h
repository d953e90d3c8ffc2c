#pragma once

// The proxies page as a route of the window, so that the home's node
// selector (and anything else) can open it by its location.

#include "models/group.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace kestivo {

class AppController;
class NodeLineNotifier;
class NodeLinePickerModel;
class Router;

inline const QString kProxiesLocation = QStringLiteral("/proxies");

/// The route picker over the application's node line and the lines the
/// panel's remote configuration offers, following its changes.
NodeLinePickerModel* makeNodeLinePicker(NodeLineNotifier& nodeLine, QObject* parent = nullptr);

/// autoTestGroup: the automatic test of a group opened in a tab (the home's
/// latency service); empty: no automatic test. nodeLine: the node line the
/// page's route bar picks; null: no route bar.
void registerProxiesPage(Router& router, AppController& controller,
                         std::function<QCoro::Task<bool>(Group)> autoTestGroup = {},
                         std::shared_ptr<NodeLineNotifier> nodeLine = nullptr);

} // namespace kestivo
