/*
 * Keeps what a core refuses as three sets of names, and checks or rewrites a document against
 * them. conservative fills the sets from the static lists of extras; a default object has empty
 * sets and accepts everything. refusesSomethingIn only looks, while fit changes the document in
 * place, taking the TUN stack first, then smart groups, then nodes of refused types.
 */
#include "pipeline/core_acceptance.h"

#include "pipeline/node_sanitizer.h"
#include "pipeline/smart_group_rewrite.h"

namespace kestivo {

using namespace doc;

namespace {

// The document's type is lowered but the set is not, so entries in refused have to be lower-case
// to match. An entry without a textual type is not refused.
bool refusedType(const Json& entry, const std::set<std::string>& refused)
{
    const auto* type = child(entry, "type");
    // Cores read the type in any letter case.
    return type && type->is_string() && refused.contains(lower(type->get_ref<const Json::string_t&>()));
}

bool anyRefused(const Json& document, const char* list, const std::set<std::string>& refused)
{
    if (refused.empty())
        return false;
    const auto* entries = childList(document, list);
    if (!entries)
        return false;
    for (const auto& entry : *entries)
        if (refusedType(entry, refused))
            return true;
    return false;
}

} // namespace

const std::vector<std::string>& CoreAcceptance::extraStacks()
{
    static const std::vector<std::string> stacks { "mips" };
    return stacks;
}

const std::vector<std::string>& CoreAcceptance::extraGroupTypes()
{
    // A type listed here also needs a rewrite in fit, which has one for smart.
    static const std::vector<std::string> types { "smart" };
    return types;
}

const std::vector<std::string>& CoreAcceptance::extraProxyTypes()
{
    // The node types this client lets through that the common core lacks.
    static const std::vector<std::string> types { "shadowquic", "gost-relay",  "rematch", "sudoku",
                                                  "masque",     "trusttunnel", "openvpn", "tailscale" };
    return types;
}

CoreAcceptance CoreAcceptance::conservative()
{
    CoreAcceptance acceptance;
    acceptance.refusedStacks.insert(extraStacks().begin(), extraStacks().end());
    acceptance.refusedGroupTypes.insert(extraGroupTypes().begin(), extraGroupTypes().end());
    acceptance.refusedProxyTypes.insert(extraProxyTypes().begin(), extraProxyTypes().end());
    return acceptance;
}

bool CoreAcceptance::acceptsEverything() const
{
    return refusedStacks.empty() && refusedGroupTypes.empty() && refusedProxyTypes.empty();
}

bool CoreAcceptance::refusesSomethingIn(const Json& document) const
{
    if (const auto* tun = child(document, "tun"); tun && tun->is_object()) {
        const auto* stack = child(*tun, "stack");
        if (stack && stack->is_string() && refusedStacks.contains(lower(stack->get_ref<const Json::string_t&>())))
            return true;
    }
    return anyRefused(document, "proxy-groups", refusedGroupTypes)
        || anyRefused(document, "proxies", refusedProxyTypes);
}

bool CoreAcceptance::fitTun(Json& tun) const
{
    const auto* stack = child(tun, "stack");
    // A missing or non-textual stack is left alone, as is one this core accepts.
    if (!stack || !stack->is_string() || !refusedStacks.contains(lower(stack->get_ref<const Json::string_t&>())))
        return false;
    tun["stack"] = "gvisor";
    return true;
}

bool CoreAcceptance::fit(Json& document, const LogFn& log) const
{
    bool changed = false;
    if (auto* tun = childMap(document, "tun")) {
        // Read before fitTun overwrites it, because the log line names the stack that was
        // replaced.
        const auto stack = textAt(*tun, "stack").value_or("");
        if (fitTun(*tun)) {
            log(QStringLiteral("[TUN] 当前内核不支持 %1 网络栈,本次按 gvisor 下发(设置保持不变)").arg(qs(stack)));
            changed = true;
        }
    }
    if (refusedGroupTypes.contains("smart")) {
        const auto names = rewriteSmartGroupsAsUrlTest(document);
        if (!names.empty()) {
            log(QStringLiteral("[groups] 当前内核不支持 smart 分组,%1 个按 url-test 下发: %2")
                    .arg(names.size())
                    .arg(qs(join(names, ", "))));
            changed = true;
        }
    }
    if (!refusedProxyTypes.empty()) {
        const auto pruned = pruneRejectedNodes(document, log, refusedProxyTypes);
        // Rejected nodes count as a change only when the pruning was not skipped. An earlier
        // change by the stack or group step is kept.
        changed = changed || (pruned.rejected > 0 && !pruned.skipped);
    }
    return changed;
}

} // namespace kestivo
