/*
 * Edits a parsed config in place to fill in or correct settings for DNS, health checks and nodes.
 * Each public fix-up stands alone and skips sections that are absent or of an unexpected kind;
 * several return how many entries they changed. Nodes listed in the document are edited directly,
 * while those that come from a provider are reached through the provider's override map, by a
 * plain key or by an expression appended to override-expr. Foreign DNS servers are sent through
 * the group that mainProxyGroup reads from the final MATCH rule.
 */
#include "pipeline/template_fixups.h"

#include "pipeline/config_fingerprint.h"
#include "pipeline/node_sanitizer.h"

#include <QUrl>

#include <array>
#include <charconv>

namespace kestivo {

using namespace doc;

namespace {

// Compared whole with a lower-cased host, so entries must be lower case and subdomains need their
// own. The size has to equal the number of entries: a larger one leaves empty entries, which would
// match a URL without a host.
constexpr std::array<std::string_view, 18> foreignResolvers {
    // Cloudflare
    "cloudflare-dns.com", "one.one.one.one", "1dot1dot1dot1.cloudflare-dns.com", "1.1.1.1", "1.0.0.1",
    // Google
    "dns.google", "dns.google.com", "8.8.8.8", "8.8.4.4",
    // Quad9
    "dns.quad9.net", "dns9.quad9.net", "dns10.quad9.net", "9.9.9.9", "149.112.112.112",
    // OpenDNS
    "doh.opendns.com", "dns.opendns.com", "208.67.222.222", "208.67.220.220"
};

// The provider-side counterpart of the test in ensureRealityFingerprint; change both together. The
// // operator supplies an empty text for a missing key, so a missing fingerprint and an empty one
// are treated alike.
const std::string_view realityExpression
    = R"((select(((.reality-opts.public-key // "") != "") and (((.client-fingerprint // "") == "") or (.client-fingerprint == "none"))) | .client-fingerprint) = "chrome")";

// The counterpart of pinLegacyIpStack for provider nodes. The exact text also serves as its
// identity in holds, so a config that already carries another wording would get this one added
// beside it.
const std::string_view gvisorExpression
    = R"((select((.type == "wireguard" or .type == "masque" or .type == "openvpn") and (((.ip-stack.mode // "") == "") or (.ip-stack.mode == "auto")) and ((.ip-stack.congestion-controller // "") == "")) | .ip-stack.mode) = "gvisor")";

// Compares in lower case only; dedupeCloneNodesInAutoGroups lowers the type before asking.
bool isAutoGroupType(std::string_view type)
{
    return type == "url-test" || type == "fallback" || type == "load-balance" || type == "smart";
}

/// Rewrites every text of a server value (text, list, nested lists).
Json rerouted(const Json& value, std::string_view group, int& count)
{
    if (value.is_string()) {
        if (auto next = foreignDnsViaProxy(value.get_ref<const Json::string_t&>(), group)) {
            ++count;
            return *next;
        }
        return value;
    }
    if (value.is_array()) {
        Json out = Json::array();
        // Builds a new list of the same shape, so servers that need no change keep their place,
        // and count adds up across the nested levels.
        for (const auto& element : value)
            out.push_back(rerouted(element, group, count));
        return out;
    }
    return value;
}

// The lazy parameter is true when the config says lazy: false, that is, when probes run even while
// the group is idle. That case gets the longer interval: 3600 becomes 600 with it and 300 without
// it, while 300 or less is left alone.
void clampIntervalOn(Json& target, const QString& label, bool lazy, const LogFn& log)
{
    const auto* interval = child(target, "interval");
    long long value = 0;
    if (!interval || interval->is_null())
        return;
    if (interval->is_number_integer()) {
        value = interval->get<long long>();
    } else {
        const auto text = textOf(*interval);
        // The whole text has to be a number. "900" is parsed and clamped, but "15m" stops at the m
        // and is left untouched.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return;
    }
    if (value <= 300)
        return;
    const int next = lazy ? 600 : 300;
    target["interval"] = next;
    log(QStringLiteral("[health-check] %1 的 interval=%2 过长(健康检查形同虚设),收敛到 %3%4")
            .arg(label)
            .arg(value)
            .arg(next)
            .arg(lazy ? QStringLiteral("(lazy:false,取保守值避免探测风暴)") : QString()));
}

/// The provider's override map (created when absent), or nullptr when it is
/// something else.
Json* overrideOf(Json& provider, bool create)
{
    // The returned pointer refers into the provider itself, so writes through it change the
    // config.
    auto* override = child(provider, "override");
    if (!override || override->is_null()) {
        if (!create)
            return nullptr;
        provider["override"] = Json::object();
        return child(provider, "override");
    }
    return override->is_object() ? override : nullptr;
}

bool holds(const Json& list, std::string_view text)
{
    for (const auto& element : list)
        if (element.is_string() && element.get_ref<const Json::string_t&>() == text)
            return true;
    return false;
}

void appendProviderExpression(Json& config, std::string_view expression)
{
    forEachProvider(config, [&](const std::string&, Json& provider) {
        // An override that is not a map, or an override-expr that is not a list, is left as the
        // profile wrote it. An expression already present is not added again, so repeated runs do
        // not pile up copies.
        const auto* existing = child(provider, "override");
        if (existing && !existing->is_null() && !existing->is_object())
            return;
        if (existing && existing->is_object()) {
            const auto* exprs = child(*existing, "override-expr");
            if (exprs && !exprs->is_null() && (!exprs->is_array() || holds(*exprs, expression)))
                return;
        }
        // Not null here, since an override of another kind has been ruled out above.
        auto* override = overrideOf(provider, true);
        auto* exprs = child(*override, "override-expr");
        if (!exprs || exprs->is_null())
            (*override)["override-expr"] = Json::array();
        (*override)["override-expr"].push_back(std::string(expression));
    });
}

bool blankOrAbsent(const Json* value)
{
    return isNullish(value) || (value->is_string() && isBlank(value->get_ref<const Json::string_t&>()));
}

} // namespace

std::optional<std::string> mainProxyGroup(const Json& config)
{
    const auto* rules = childList(config, "rules");
    if (!rules)
        return std::nullopt;
    // Searches from the end, where the catch-all rule normally stands. The first MATCH found
    // settles the answer: if it leads to DIRECT, PASS or a reject there is no main group, and
    // earlier rules are not tried.
    for (auto it = rules->rbegin(); it != rules->rend(); ++it) {
        if (!it->is_string())
            continue;
        const auto& text = it->get_ref<const Json::string_t&>();
        const auto start = text.find_first_not_of(" \t\n\r\v\f");
        // Takes six characters, the length of "MATCH,", after leading blanks, so match,Proxy in
        // lower case is found too. The target is returned in its own spelling.
        if (start == std::string::npos || !upper(std::string_view(text).substr(start, 6)).starts_with("MATCH,"))
            continue;
        const auto target = ruleTarget(text);
        if (!target || target->empty())
            return std::nullopt;
        const auto u = upper(*target);
        if (u == "DIRECT" || u.starts_with("REJECT") || u == "PASS")
            return std::nullopt;
        return target;
    }
    return std::nullopt;
}

// Returns nothing when the server should stay as written, which lets the caller count real
// changes. The group goes into the URL fragment, where the core looks for the outbound to use.
std::optional<std::string> foreignDnsViaProxy(std::string_view server, std::string_view group)
{
    const auto text = trimmed(server);
    const auto schemeEnd = text.find("://");
    // Plain addresses without a scheme stop here; only the encrypted DNS schemes below go on.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    const auto scheme = lower(text.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "tls" && scheme != "quic" && scheme != "h3")
        return std::nullopt;
    const auto hash = text.find('#');
    const auto base = text.substr(0, hash);
    const auto fragment = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
    const QUrl url(qs(base), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const auto host = url.host().toLower().toStdString();
    if (std::find(foreignResolvers.begin(), foreignResolvers.end(), host) == foreignResolvers.end())
        return std::nullopt;
    // A piece without an equals sign already names an outbound, and that choice is kept. This also
    // makes a second run harmless, since the group added by the first is such a piece.
    if (!fragment.empty())
        for (const auto piece : split(fragment, '&'))
            if (piece.find('=') == std::string_view::npos)
                return std::nullopt;
    // These characters structure the fragment, so a group name holding one is not written into it.
    if (group.find_first_of("&=#") != std::string_view::npos)
        return std::nullopt;
    // Spaces and other special characters are percent-encoded. With the fragment h3=true and the
    // group My Group, the result ends in #h3=true&My%20Group.
    const auto encoded = QUrl::toPercentEncoding(qs(group), "!*'()").toStdString();
    std::string out(base);
    out += '#';
    if (!fragment.empty()) {
        out += fragment;
        out += '&';
    }
    return out + encoded;
}

int routeForeignDnsViaProxy(Json& config)
{
    auto* dns = childMap(config, "dns");
    // With respect-rules on, DNS connections already follow the routing rules, so naming a group
    // would be redundant.
    if (!dns || !isTrue(child(*dns, "enable")) || isTrue(child(*dns, "respect-rules")))
        return 0;
    const auto group = mainProxyGroup(config);
    if (!group)
        return 0;
    int count = 0;
    // Only these two lists and the policy values are changed. The proxy-server-nameserver list
    // stays as it is, because it resolves the proxies' own names and could not wait for a proxy.
    for (const char* key : { "nameserver", "fallback" })
        if (auto* list = childList(*dns, key))
            *list = rerouted(*list, *group, count);
    if (auto* policy = childMap(*dns, "nameserver-policy"))
        for (auto& [key, value] : policy->get_ref<Json::object_t&>())
            value = rerouted(value, *group, count);
    return count;
}

// Clones leave only the groups that choose a node by themselves. The nodes stay in proxies, and
// groups of other types, such as select, still offer them.
int dedupeCloneNodesInAutoGroups(Json& config)
{
    const auto* proxies = childList(config, "proxies");
    auto* groups = childList(config, "proxy-groups");
    if (!proxies || !groups)
        return 0;
    NameSet clones;
    for (auto& name : cloneNodeNames(*proxies))
        clones.insert(std::move(name));
    if (clones.empty())
        return 0;
    int removed = 0;
    for (auto& group : *groups) {
        const auto type = textAt(group, "type");
        auto* members = childList(group, "proxies");
        if (!type || !isAutoGroupType(lower(*type)) || !members)
            continue;
        Json kept = Json::array();
        for (const auto& member : *members)
            if (!(member.is_string() && clones.contains(member.get_ref<const Json::string_t&>())))
                kept.push_back(member);
        // A group made up solely of clones is left whole, because an empty list would leave it
        // without members. With five members of which two are clones, three stay and removed grows
        // by 2.
        if (kept.size() < members->size() && !kept.empty()) {
            // Must be computed before the move below replaces the old list.
            removed += int(members->size() - kept.size());
            *members = std::move(kept);
        }
    }
    return removed;
}

void clampHealthCheckInterval(Json& config, const LogFn& log)
{
    if (auto* groups = childList(config, "proxy-groups"))
        for (auto& group : *groups) {
            const auto* type = child(group, "type");
            if (!group.is_object() || !type || !isAutoGroupType(textOf(*type)))
                continue;
            const auto* lazy = child(group, "lazy");
            // Only a real boolean false counts; an absent key or the text "false" is treated as
            // lazy.
            const bool lazyFalse = lazy && lazy->is_boolean() && !lazy->get<bool>();
            // A group without an interval stays without one, unlike the providers below, which are
            // given a default.
            clampIntervalOn(group, QStringLiteral("组 \"%1\"").arg(qs(textAt(group, "name").value_or("null"))),
                            lazyFalse, log);
        }
    forEachProvider(config, [&](const std::string& name, Json& provider) {
        auto* check = child(provider, "health-check");
        // A value that is not a map is replaced as well. The new empty map then passes through the
        // same steps as an existing one and ends up with enable, url and an interval of 300.
        if (!check || !check->is_object()) {
            provider["health-check"] = Json::object();
            check = child(provider, "health-check");
            log(QStringLiteral("[health-check] provider \"%1\" 没配 health-check,补默认(否则该 provider "
                               "的节点永不自动测速)")
                    .arg(qs(name)));
        }
        // Fills only a missing value, so a provider that switched its check off with false keeps
        // it off.
        if (isNullish(child(*check, "enable")))
            (*check)["enable"] = true;
        if (blankOrAbsent(child(*check, "url")))
            (*check)["url"] = std::string(defaultHealthCheckUrl);
        const auto* lazy = child(*check, "lazy");
        const bool lazyFalse = lazy && lazy->is_boolean() && !lazy->get<bool>();
        if (isNullish(child(*check, "interval")))
            (*check)["interval"] = lazyFalse ? 600 : 300;
        else
            clampIntervalOn(*check, QStringLiteral("provider \"%1\" 的 health-check").arg(qs(name)), lazyFalse, log);
    });
}

int ensureRealityFingerprint(Json& config)
{
    // Counts nodes in the document only; provider nodes are handled by the expression and are not
    // included.
    int count = 0;
    if (auto* proxies = childList(config, "proxies"))
        for (auto& node : *proxies) {
            const auto* reality = childMap(node, "reality-opts");
            // A non-empty public key marks a node that really uses REALITY, which needs a
            // browser-like TLS fingerprint for its handshake. A chosen value such as firefox is
            // kept.
            const auto* key = reality ? child(*reality, "public-key") : nullptr;
            if (!key || !key->is_string() || key->get_ref<const Json::string_t&>().empty())
                continue;
            const auto* fingerprint = child(node, "client-fingerprint");
            if (isNullish(fingerprint)
                || (fingerprint->is_string()
                    && (fingerprint->get_ref<const Json::string_t&>().empty() || *fingerprint == "none"))) {
                node["client-fingerprint"] = "chrome";
                ++count;
            }
        }
    // Runs even when no listed node was changed, as provider nodes are not visible here.
    appendProviderExpression(config, realityExpression);
    return count;
}

int pinLegacyIpStack(Json& config)
{
    int count = 0;
    if (auto* proxies = childList(config, "proxies"))
        for (auto& node : *proxies) {
            const auto* type = child(node, "type");
            if (!type || !type->is_string())
                continue;
            const auto t = lower(type->get_ref<const Json::string_t&>());
            if (t != "wireguard" && t != "masque" && t != "openvpn")
                continue;
            auto* stack = child(node, "ip-stack");
            // An ip-stack that is neither null nor a map is left alone rather than overwritten.
            if (stack && !stack->is_null() && !stack->is_object())
                continue;
            const auto* mode = stack && stack->is_object() ? child(*stack, "mode") : nullptr;
            // The mode is open when it is missing, empty or "auto" in any letter case. An explicit
            // other mode is respected, and so is a congestion controller that has been set.
            const bool modeOpen = isNullish(mode)
                || (mode->is_string()
                    && (mode->get_ref<const Json::string_t&>().empty()
                        || lower(mode->get_ref<const Json::string_t&>()) == "auto"));
            const auto* congestion = stack && stack->is_object() ? child(*stack, "congestion-controller") : nullptr;
            const bool noCongestion = isNullish(congestion) || *congestion == "";
            if (!modeOpen || !noCongestion)
                continue;
            if (!stack || stack->is_null())
                node["ip-stack"] = Json::object();
            // Sets the one key, so whatever else the ip-stack map holds is kept.
            node["ip-stack"]["mode"] = "gvisor";
            ++count;
        }
    appendProviderExpression(config, gvisorExpression);
    return count;
}

// Fills in ip-version only where it is absent or blank, so an explicit choice on a node or in a
// provider's override stands.
void applyIpVersionPreference(Json& config)
{
    if (auto* proxies = childList(config, "proxies"))
        for (auto& node : *proxies)
            if (node.is_object() && blankOrAbsent(child(node, "ip-version")))
                node["ip-version"] = "ipv4-prefer";
    forEachProvider(config, [&](const std::string&, Json& provider) {
        // Null when the override is not a map; that provider is then left unchanged.
        auto* override = overrideOf(provider, true);
        if (override && blankOrAbsent(child(*override, "ip-version")))
            (*override)["ip-version"] = "ipv4-prefer";
    });
}

} // namespace kestivo
