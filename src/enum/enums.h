#pragma once

// The enumerations of the shared data model. Where the order of members is
// relied on (choices offered in order, "next mode", keyword lookup) it is noted.

#include "common/enum_traits.h"

namespace kestivo {

// Binding order: valueList and the choices offered follow it.
KESTIVO_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay, Smart)
// Binding order: rule -> global -> direct -> rule.
KESTIVO_ENUM(Mode, rule, global, direct)
KESTIVO_ENUM(ViewMode, mobile, laptop, desktop)
// Binding order: the log view filters by position, with app counted as info.
KESTIVO_ENUM(LogLevel, debug, info, warning, error, silent, app)
KESTIVO_ENUM(TrafficUnit, B, KB, MB, GB, TB)
KESTIVO_ENUM(NavigationItemMode, desktop, mobile, more)
KESTIVO_ENUM(ProxiesSortType, none, delay, name)
KESTIVO_ENUM(TunStack, gvisor, system, mixed, mips)
KESTIVO_ENUM(AccessControlMode, acceptSelected, rejectSelected)
KESTIVO_ENUM(AccessSortType, none, name, time)
KESTIVO_ENUM(ResultType, success, error)
KESTIVO_ENUM(AppMessageType, log, delay, request, loaded)
KESTIVO_ENUM(FindProcessMode, strict, always, off)
KESTIVO_ENUM(ChipType, action, remove)
KESTIVO_ENUM_JSON_NAMES(ChipType, "action", "delete")
KESTIVO_ENUM(CommonCardType, plain, filled)
KESTIVO_ENUM(ProxiesType, tab, list)
KESTIVO_ENUM(ProxiesLayout, loose, standard, tight)
KESTIVO_ENUM(ProxyCardType, expand, shrink, min)
KESTIVO_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
KESTIVO_ENUM_JSON_NAMES(DnsMode, "normal", "fake-ip", "redir-host", "hosts")
KESTIVO_ENUM(ExternalControllerStatus, close, open)
KESTIVO_ENUM_JSON_NAMES(ExternalControllerStatus, "", "127.0.0.1:9090")
KESTIVO_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)
KESTIVO_ENUM(HotAction, start, view, mode, proxy, tun)
KESTIVO_ENUM(ProxiesIconStyle, standard, none, icon)
KESTIVO_ENUM(RouteMode, bypassPrivate, config)
KESTIVO_ENUM(AuthorizeCode, none, success, cancelled, error)
KESTIVO_ENUM(WindowsHelperServiceStatus, none, presence, running)
KESTIVO_ENUM(FunctionTag, addCheckIpNum, applyProfile, autoLaunch, changeProxy, checkIp, logs, renderPause,
             savePreferences, setupClashConfig, updateClashConfig, updateDelay, updateGroups, updateStatus)
KESTIVO_ENUM(GeodataLoader, standard, memconservative)
KESTIVO_ENUM(PageLabel, xboard, proxies, profiles, tools, logs, plans, invite)
// Binding order: a rule line's keyword is looked up among the members in this order.
KESTIVO_ENUM(RuleAction, DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6, IP_SUFFIX,
             IP_ASN, GEOIP, SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT, IN_PORT, IN_TYPE,
             IN_USER, IN_NAME, PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME, PROCESS_NAME_REGEX, UID, NETWORK, DSCP,
             RULE_SET, AND, OR, NOT, SUB_RULE, MATCH)
KESTIVO_ENUM(OverrideRuleType, override, added)
// Binding order: DIRECT is offered before REJECT.
KESTIVO_ENUM(RuleTarget, DIRECT, REJECT)
KESTIVO_ENUM(RecoveryStrategy, compatible, override)
KESTIVO_ENUM(CacheTag, rules)

/// Names of all group types in declaration order ("Selector", ..., "Smart").
QStringList groupTypeValueList();
/// Groups whose current member the core chooses.
bool isComputedSelected(GroupType type);

/// Rule kinds that take the optional "src" and "no-resolve" parameters.
bool hasParams(RuleAction action);
/// The keyword that stands in a rule line: "DOMAIN-SUFFIX", "IP-CIDR6", "MATCH".
QString ruleKeyword(RuleAction action);
/// Looks a rule keyword up among the members in declaration order.
std::optional<RuleAction> ruleActionFromKeyword(const QString& keyword);

/// The next routing mode of the hot-key action: rule -> global -> direct -> rule.
Mode nextMode(Mode mode);

} // namespace kestivo
