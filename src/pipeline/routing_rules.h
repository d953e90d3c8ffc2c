#pragma once

// Rules of the client's own put in front of the profile's: per-application
// routing chosen by the user, and the client's own panel traffic sent direct
// when the account backend reaches the panel through an API proxy.

#include "common/config_document.h"
#include "common/ordered_map.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestivo {

class BoardConfigView;

/// The built-in outbounds, then every group and node name, in order.
std::vector<std::string> collectRoutingTargets(const Json& config);

/// "PROCESS-NAME,<process>,<target>" for each usable entry, sorted by process
/// name; onDrop(process, target) for each entry whose target is missing.
std::vector<std::string> buildAppRoutingRules(const OrderedMap<QString, QString>& rules,
                                              const std::vector<std::string>& targets,
                                              const std::function<void(const QString&, const QString&)>& onDrop);
void injectAppRoutingRules(Json& config, const OrderedMap<QString, QString>& rules, const LogFn& log);

std::vector<std::string> buildPanelDirectRules(const QStringList& panelUrls, const std::optional<QString>& selfName);
/// Number of rules put in.
int prependPanelDirectRules(Json& config, const QStringList& panelUrls, const std::optional<QString>& selfName);
void injectPanelDirectRules(Json& config, const BoardConfigView& boardConfig, const LogFn& log);

/// The file name of the running executable, or nothing.
std::optional<QString> selfProcessName();

} // namespace kestivo
