#pragma once

// What one core refuses of the extras this client may write: the mips TUN
// stack, smart groups and the node types beyond the common Clash-compatible
// set. Every core reads the common set; a core that refuses one extra
// refuses the whole document for it. Fitting a document to a core writes
// each refused extra in a form that core reads: the stack as gvisor, a smart
// group as a url-test group over the same members, a node of a refused type
// pruned like any node the core would refuse.

#include "common/config_document.h"

#include <set>
#include <string>
#include <vector>

namespace kestivo {

struct CoreAcceptance {
    /// The extras, each refused or not. Stacks are kept lower-case (cores
    /// read them in any case); group and node types exactly as written.
    std::set<std::string> refusedStacks;
    std::set<std::string> refusedGroupTypes;
    std::set<std::string> refusedProxyTypes;

    static const std::vector<std::string>& extraStacks();
    static const std::vector<std::string>& extraGroupTypes();
    static const std::vector<std::string>& extraProxyTypes();

    /// Every extra refused: the form any core reads.
    static CoreAcceptance conservative();

    bool acceptsEverything() const;
    bool operator==(const CoreAcceptance& other) const = default;

    /// Whether fit would change the document.
    bool refusesSomethingIn(const Json& document) const;
    /// Writes a refused stack of the tun map as gvisor; true when it did.
    bool fitTun(Json& tun) const;
    /// Fits the document to this core in place; true when it changed. The
    /// rewrites are logged.
    bool fit(Json& document, const LogFn& log) const;
};

} // namespace kestivo
