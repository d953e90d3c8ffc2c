#pragma once

// Whether the proxy core would load one node of a configuration document, and
// whether a node meets the client's own demands for storing or injecting it.

#include "common/json.h"

#include <optional>
#include <string>

namespace kestivo {

class ProxyChainInjector {
public:
    /// A short kebab-case reason ("unsupported-type", "bad-port", …) for the
    /// first fault for which the core would refuse the node, or nothing when
    /// it would accept it. Pure; never fails, whatever the value.
    static std::optional<std::string> coreRejectReason(const Json& node);

    /// The stricter demands for a node the user adds or the client injects:
    /// exact name, server and port keys, a port in 1..65535, the type's
    /// credentials (and a known type when asked), then coreRejectReason.
    static bool isUsableNode(const Json& node, bool requireKnownType = false);

    /// Keeps a group that takes in all proxies ("include-all" or
    /// "include-all-proxies" true) from taking in the named one: adds
    /// "^<escaped name>$" to its backquote-separated "exclude-filter" once.
    static void excludeFromIncludeAll(Json& group, const std::string& name);
};

} // namespace kestivo
