/*
 * Builds the core's document from a profile and the user's settings. prepareSetup runs
 * patchRawConfig, which reads the profile body, strips the subscription's inbounds, writes the
 * settings over it, cleans the nodes and then adds the node line, the fallback node, the chains
 * and the client's rules; prepareSetup packs the result with the remembered choices. Later steps
 * build on earlier ones, so their order matters. What a run settles besides the document comes
 * back through a shared PatchOutcome. Waits on services are tied to m_owner, and heavy steps that
 * touch only the document run on a pool thread.
 */
#include "pipeline/clash_setup_pipeline.h"

#include "common/api_fallback.h"
#include "common/async/off_thread.h"
#include "pipeline/custom_rules.h"
#include "pipeline/domain_pattern_sanitizer.h"
#include "pipeline/node_sanitizer.h"
#include "pipeline/quic_block_rules.h"
#include "pipeline/routing_rules.h"
#include "pipeline/template_fixups.h"
#include "pipeline/yaml_document.h"

#include <QRegularExpression>

namespace kestivo {

using namespace doc;

namespace {

/// The value under key, made a map when absent or null; a value of another
/// kind is an error the caller sees.
Json& requireMap(Json& config, const char* key)
{
    auto* value = child(config, key);
    if (!value || value->is_null()) {
        config[key] = Json::object();
        return config[key];
    }
    if (!value->is_object())
        throw ProfileDocumentError(std::string("profile key \"") + key + "\" must be a map, not a "
                                   + plainKind(*value));
    return *value;
}

void checkMapOrAbsent(const Json& config, const char* key)
{
    // Unlike requireMap this never adds the key, so a section the profile leaves out stays out.
    const auto* value = child(config, key);
    if (value && !value->is_null() && !value->is_object())
        throw ProfileDocumentError(std::string("profile key \"") + key + "\" must be a map, not a "
                                   + plainKind(*value));
}

Json stringList(const QStringList& list)
{
    Json out = Json::array();
    for (const auto& item : list)
        out.push_back(item);
    return out;
}

/// "a, b;c" -> ["a", "b", "c"]; a single piece stays the text as given.
Json splitAddresses(const QString& value)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    // Empty pieces are skipped, so "a, b" gives two addresses although a comma and a space stand
    // between them.
    const auto pieces = value.split(separators, Qt::SkipEmptyParts);
    return pieces.size() > 1 ? stringList(pieces) : Json(value);
}

qsizetype ruleCount(const Json& config)
{
    // A missing list counts as 0. patchRawConfig compares counts before and after each injection
    // to learn how many rules it added.
    const auto* rules = childList(config, "rules");
    return rules ? qsizetype(rules->size()) : 0;
}

Json defaultSniffer()
{
    // Used only when the profile has no sniffer section. The first skip-domain entry is picked by
    // its position in the fake-ip filter, so reordering that list changes this one. The ports are
    // numbers here; patchRawConfig turns them into text later.
    return Json {
        { "enable", true },
        { "sniff",
          { { "HTTP", { { "ports", { 80, 8080 } } } },
            { "TLS", { { "ports", { 443, 8443 } } } },
            { "QUIC", { { "ports", { 443 } } } } } },
        { "skip-domain", { clash_defaults::fakeIpFilter().value(7), "Mijia Cloud" } },
    };
}

using RewriteSteps = std::function<void(Json&, const LogFn&)>;

/// Runs rewriting steps that touch nothing but the document on a pool thread,
/// so a large document does not hold up the UI thread. Their log lines are
/// handed on afterwards on the calling thread, in order, also when a step
/// fails.
QCoro::Task<void> rewriteOffThread(Json& document, const LogFn& log, const RewriteSteps& steps)
{
    // The job refers to these lines, the document and the steps by reference, so all of them must
    // live until the await below ends. Callers therefore pass named objects and await the task at
    // once.
    QStringList lines;
    const LogFn collect = [&lines](const QString& line) { lines << line; };
    auto job = [&] { steps(document, collect); };
    std::exception_ptr failure;
    try {
        co_await runOffThread(job);
    } catch (...) {
        // Kept rather than thrown on, so the lines collected up to the failure are logged before
        // the caller sees it.
        failure = std::current_exception();
    }
    for (const auto& line : lines)
        log(line);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

ClashSetupPipeline::ClashSetupPipeline(PipelineServices services)
    : m_services(services.withDefaults())
{ }

// Must run before patchRawConfig writes its own values. The plain external-controller key is not
// in the list because patchRawConfig overwrites it straight afterwards.
QStringList ClashSetupPipeline::neutralizeSubscriptionSurface(Json& config, const LogFn& log)
{
    static const char* const surface[] = { "listeners",
                                           "tunnels",
                                           "external-controller-tls",
                                           "external-controller-pipe",
                                           "external-controller-cors",
                                           "external-controller-unix",
                                           "external-doh-server",
                                           "authentication",
                                           "skip-auth-prefixes",
                                           "ss-config",
                                           "vmess-config",
                                           "tuic-server",
                                           "iptables" };
    QStringList removed;
    for (const char* key : surface)
        if (config.is_object() && config.contains(key)) {
            config.erase(key);
            removed << QString::fromLatin1(key);
        }
    // Only the switch that lets the core set the system clock is turned off; the rest of the ntp
    // section stays, and the returned name has a dotted form to tell this from a removed key.
    if (auto* ntp = childMap(config, "ntp"); ntp && isTrue(child(*ntp, "write-to-system"))) {
        (*ntp)["write-to-system"] = false;
        removed << QStringLiteral("ntp.write-to-system");
    }
    if (!removed.isEmpty())
        log(QStringLiteral("[setup] 订阅自带的入站 / 控制项已剔除: ") + removed.join(QStringLiteral(", ")));
    return removed;
}

void ClashSetupPipeline::localizeDnsListen(Json& dns)
{
    const auto* listen = child(dns, "listen");
    if (!listen || !listen->is_string() || isBlank(listen->get_ref<const Json::string_t&>()))
        return;
    const auto text = std::string(trimmed(listen->get_ref<const Json::string_t&>()));
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // "[::]:53" splits into "[::]" and "53".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return;
    const auto host = text.substr(0, colon);
    if (host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]" || host == "*")
        dns["listen"] = "127.0.0.1:" + text.substr(colon + 1);
}

CoreState ClashSetupPipeline::getCoreState(const Config& config)
{
    CoreState state;
    state.vpnProps = config.vpnProps;
    state.onlyStatisticsProxy = config.appSetting.onlyStatisticsProxy;
    // The label names the profile, or its id when it has no label; without a current profile the
    // name keeps its default.
    if (const auto profile = config.currentProfile())
        state.currentProfileName = profile->label.value_or(profile->id);
    state.bypassDomain = config.networkProps.bypassDomain;
    return state;
}

// A text that is there is returned whether or not the board is ready; readiness only decides what
// an empty one means. Callers must keep the two empty results apart where "not known yet" differs
// from "none configured".
std::optional<QString> ClashSetupPipeline::currentApiFallbackNodeYaml() const
{
    const auto& board = *m_services.boardConfig;
    auto text = board.apiProxyNodeYaml();
    if (!text.isEmpty())
        return text;
    if (!board.isInitialized() || !board.isReady())
        return std::nullopt;
    return QString();
}

namespace SmartGroup {
// Works on the finished document, because the group types are known only there. With "Auto" of
// type smart, the choices Auto→A and Main→B come back as Main→B alone; the order of the rest is
// kept.
OrderedMap<QString, QString> dropSmartPins(const OrderedMap<QString, QString>& selectedMap, const Json& config)
{
    const auto* groups = child(config, "proxy-groups");
    if (groups && !groups->is_null() && !groups->is_array())
        throw ProfileDocumentError("profile key \"proxy-groups\" must be a list");
    // A smart group without a name is noted as "null", so a choice remembered under that name is
    // dropped too.
    QStringList smart;
    if (groups && groups->is_array())
        for (const auto& group : *groups)
            if (group.is_object() && textAt(group, "type") == "smart")
                smart << qs(textAt(group, "name").value_or("null"));
    if (smart.isEmpty())
        return selectedMap;
    OrderedMap<QString, QString> kept;
    for (const auto& [group, node] : selectedMap)
        if (!smart.contains(group))
            kept.insert(group, node);
    return kept;
}
} // namespace SmartGroup

// An entry starting with "=" must equal the whole name, any other need only occur in it: "=hk 01"
// keeps " HK 01 " but not "HK 01 B", while "hk" keeps both. The name is trimmed and lowered here
// and the entries are not, so they must arrive in lower case.
bool nodeLineKeeps(const QString& name, const QStringList& keepList)
{
    if (keepList.isEmpty())
        return false;
    const auto n = name.trimmed().toLower();
    for (const auto& entry : keepList) {
        if (entry.startsWith(QLatin1Char('=')) ? entry.mid(1) == n : n.contains(entry))
            return true;
    }
    return false;
}

QCoro::Task<PreparedSetup> ClashSetupPipeline::prepareSetup(Config config, ClashConfig clashConfig)
{
    // Shared with the coroutine that fills it. patchRawConfig returns early without a current
    // profile and leaves it untouched, which is why the fallbacks below are needed.
    auto outcome = std::make_shared<PatchOutcome>();
    // The configuration is copied, not moved, since the profile and the test address are still
    // read from it below.
    Json document = co_await patchRawConfig(config, outcome, clashConfig);
    const auto profile = config.currentProfile();
    PreparedSetup prepared;
    SetupParams& params = prepared.params;
    params.selectedMap
        = SmartGroup::dropSmartPins(profile ? profile->selectedMap : OrderedMap<QString, QString> {}, document);
    params.config = std::move(document);
    params.testUrl = config.appSetting.testUrl;
    // This is the user's wish, which can be true while the document says ipv6 false because the
    // network offers none.
    params.ipv6Intent = outcome->ipv6Intent.value_or(clashConfig.ipv6);
    prepared.chains = std::move(outcome->chains);
    co_return prepared;
}

QCoro::Task<SetupParams> ClashSetupPipeline::getSetupParams(Config config, ClashConfig clashConfig)
{
    PreparedSetup prepared = co_await prepareSetup(std::move(config), std::move(clashConfig));
    co_return std::move(prepared.params);
}

QCoro::Task<void> ClashSetupPipeline::applyNodeLine(Json& config, bool effectiveIpv6)
{
    // Without a selected line the nodes keep their own entry hosts and nothing is logged.
    const auto line = co_await carryFlow(m_owner, m_services.nodeLine->readSelected());
    if (!line)
        co_return;
    // A colon cannot occur in a host name or an IPv4 address, so it marks an IPv6 literal. Such an
    // entry would be unreachable without working IPv6, so the whole line is skipped for this run.
    if (line->host.contains(QLatin1Char(':')) && !effectiveIpv6) {
        m_services.log(
            QStringLiteral("[node_line] 线路「%1」入口是 IPv6 地址但 IPv6 未生效,本次不套用").arg(line->name));
        co_return;
    }
    const auto keepList = m_services.boardConfig->nodeLineKeep();
    int exceptions = 0;
    // True from the callback leaves a node alone. Internal fallback nodes are passed over
    // silently, while nodes on the keep list are counted for the log line.
    const int applied = m_services.nodeLine->apply(config, *line, [&](const Json& node) {
        const auto name = textAt(node, "name");
        if (name && ApiFallback::isInternalName(*name))
            return true;
        if (nodeLineKeeps(qs(name.value_or("")), keepList)) {
            ++exceptions;
            return true;
        }
        return false;
    });
    auto message = QStringLiteral("[node_line] 线路「%1」已套用到 %2 个节点").arg(line->name).arg(applied);
    if (exceptions > 0)
        message += QStringLiteral(",例外 %1 个保持原入口").arg(exceptions);
    m_services.log(message);
}

// A failure here does not fail the setup: it is logged and the run goes on with no chain result.
// The published chainBuild value then stays that of the last injection that succeeded.
QCoro::Task<std::optional<ProxyChainApplyResult>> ClashSetupPipeline::injectProxyChains(Json& config)
{
    try {
        const auto data = co_await carryFlow(m_owner, m_services.proxyChains->readOnce());
        QList<ChainInput> inputs;
        for (const auto& chain : data.chains()) {
            // The label stays unset for an unnamed chain numbered 1 or not numbered at all; an
            // unnamed chain numbered 3 gets the default label followed by " 3".
            std::optional<QString> label;
            if (chain.label && !chain.label->isEmpty())
                label = chain.label;
            else if (chain.seq && *chain.seq != 1)
                label = m_services.proxyChains->defaultLabel() + QLatin1Char(' ') + QString::number(*chain.seq);
            inputs.append({ chain.entry, chain.exit, label });
        }
        ProxyChainApplyResult built = m_services.proxyChains->apply(config, inputs, data.nodes());
        m_chainBuild->set(built);
        co_return built;
    } catch (const std::exception& e) {
        m_services.log(QStringLiteral("[proxy_chain] 注入跳过: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Sections are written in blocks that each fetch their own reference into the document. The
// sequence is settings first, then the rules taken over, then nodes, then client rules, then the
// final node fixes.
QCoro::Task<Json> ClashSetupPipeline::patchRawConfig(Config config, std::shared_ptr<PatchOutcome> outcome,
                                                     ClashConfig clashConfig)
{
    const auto profile = config.currentProfile();
    if (!profile)
        co_return Json::object();
    // Holds its own copy of the log target and a watch on the owner, so a line logged after the
    // owner has gone is dropped without touching this object.
    const LogFn log = [logTo = m_services.log, watch = m_owner.watch()](const QString& line) {
        if (!watch.gone() && logTo)
            logTo(line);
    };

    // Read; a user script would rewrite the document here (none runs).
    Json document = co_await getProfileConfig(profile->id);
    // The steps below add a few dozen top-level keys; room made now keeps
    // each addition from copying the whole document.
    doc::reserveMembers(document, document.size() + 64);
    // Works on a copy whose tunnel settings are resolved for the chosen route mode; from here on
    // patch is read, not clashConfig.
    ClashConfig patch
        = clashConfig.copyWith([&](ClashConfig& c) { c.tun = c.tun.getRealTun(config.networkProps.routeMode); });

    neutralizeSubscriptionSurface(document, log);

    document["external-controller"] = enumJsonName(patch.externalController);
    document["external-ui"] = "";
    document["interface-name"] = "";
    document["auto-detect-interface"] = true;
    document["external-ui-url"] = "";
    document["tcp-concurrent"] = patch.tcpConcurrent;
    document["unified-delay"] = patch.unifiedDelay;

    // Three values are kept apart: the user's setting, the wish (which the service may raise to
    // true for this document) and the effective value, which also needs a network with usable
    // IPv6. The probe runs only when the wish is true.
    const bool ipv6Enabled = co_await carryFlow(m_owner, m_services.network.ipv6AutoEnable(document, patch.ipv6));
    if (ipv6Enabled)
        patch.ipv6 = true;
    outcome->ipv6Intent = patch.ipv6;
    bool effectiveIpv6 = false;
    if (patch.ipv6)
        effectiveIpv6 = co_await carryFlow(m_owner, m_services.network.hasUsableIpv6());
    if (patch.ipv6 && !effectiveIpv6)
        log(QStringLiteral("[ipv6] 底层网络无可用 IPv6 → 本次配置按 ipv6=false 下发"));
    document["ipv6"] = effectiveIpv6;

    // The debug and app levels are passed to the core as info; the others go by their own name.
    document["log-level"] = patch.logLevel == LogLevel::debug || patch.logLevel == LogLevel::app
        ? QStringLiteral("info")
        : enumName(patch.logLevel);

    document["keep-alive-interval"] = patch.keepAliveInterval;
    document["mixed-port"] = patch.mixedPort;
    document["port"] = patch.port;
    document["socks-port"] = patch.socksPort;
    document["redir-port"] = patch.redirPort;
    document["tproxy-port"] = patch.tproxyPort;
    document["find-process-mode"] = enumName(patch.findProcessMode);
    document["allow-lan"] = patch.allowLan;
    document["mode"] = enumName(patch.mode);

    {
        // Written key by key, so tunnel keys of the profile that are not named here survive.
        Json& tun = requireMap(document, "tun");
        tun["enable"] = patch.tun.enable;
        tun["device"] = patch.tun.device;
        tun["dns-hijack"] = stringList(patch.tun.dnsHijack);
        tun["stack"] = enumName(patch.tun.stack);
        tun["route-address"] = stringList(patch.tun.routeAddress);
        tun["auto-route"] = patch.tun.autoRoute;
        tun["mtu"] = patch.tun.mtu;
    }

    document["geodata-loader"] = enumName(patch.geodataLoader);
    document["geodata-mode"] = false;

    // Switched off, the whole section is replaced. Switched on, a profile's own section keeps its
    // content and only enable is forced; the default serves a missing or null one.
    if (!patch.snifferEnable) {
        document["sniffer"] = Json { { "enable", false } };
    } else {
        auto* sniffer = child(document, "sniffer");
        if (isNullish(sniffer))
            document["sniffer"] = defaultSniffer();
        else
            requireMap(document, "sniffer")["enable"] = true;
    }
    // The section is a map by now in either case. Ports become text, so 443 turns into "443" and
    // numbers and ranges end up as the same kind.
    if (auto* sniff = childMap(requireMap(document, "sniffer"), "sniff"))
        for (auto& [protocol, settings] : sniff->get_ref<Json::object_t&>())
            if (auto* ports = childList(settings, "ports"))
                for (auto& port : *ports)
                    port = textOf(port);

    requireMap(document, "profile");

    // Checked before the loop, which passes over a section that is not a map; this way the wrong
    // kind ends the run with an error.
    checkMapOrAbsent(document, "proxy-providers");
    checkMapOrAbsent(document, "rule-providers");
    for (const auto& [key, kind] : { std::pair { "proxy-providers", 0 }, std::pair { "rule-providers", 1 } })
        if (auto* providers = childMap(document, key))
            for (auto& [name, provider] : providers->get_ref<Json::object_t&>()) {
                const auto* url = child(provider, "url");
                if (textAt(provider, "type") != "http" || isNullish(url))
                    continue;
                // The profile's own path is overwritten with one made from the address, so a
                // subscription does not choose where the file is written. Providers of another
                // type or without an address keep theirs.
                const auto address = qs(textOf(*url));
                provider["path"] = kind == 0 ? sharedProxyProviderPath(address) : sharedRuleProviderPath(address);
            }

    // The core is not to remember choices itself; prepareSetup hands them over as selectedMap.
    requireMap(document, "profile")["store-selected"] = false;

    {
        // Later sources win key by key: the user's setting, then the remote configuration, then
        // the profile. Blank values are skipped, so a blank entry never hides a usable one from an
        // earlier source.
        Json geox = patch.geoXUrl.toJson();
        const auto remote = m_services.boardConfig->geoxUrl();
        for (const auto& [key, value] : remote)
            if (!value.trimmed().isEmpty())
                geox[key.toStdString()] = value;
        if (const auto* own = childMap(document, "geox-url"))
            for (const auto& [key, value] : own->get_ref<const Json::object_t&>())
                if (value.is_string() && !isBlank(value.get_ref<const Json::string_t&>()))
                    geox[key] = value;
        document["geox-url"] = std::move(geox);
    }

    if (patch.globalUa)
        document["global-ua"] = *patch.globalUa;

    {
        // The user's entry replaces a profile entry of the same name; other profile hosts stay.
        Json& hosts = requireMap(document, "hosts");
        for (const auto& [name, value] : patch.hosts)
            hosts[name.toStdString()] = splitAddresses(value);
    }

    {
        Json& dns = requireMap(document, "dns");
        // A profile with DNS enabled keeps its section unless the user overrides it. Otherwise the
        // user's record is laid over it: keys the record lacks survive, but the server policy is
        // rebuilt from the record alone. The system resolver is added only when the profile's DNS
        // was not on.
        const bool profileDnsOn = isTrue(child(dns, "enable"));
        if (config.overrideDns || !profileDnsOn) {
            Dns record = patch.dns;
            if (!profileDnsOn)
                record.nameserver.append(QStringLiteral("system://"));
            Json next = dns;
            Json recordJson = record.toJson();
            for (auto& [key, value] : recordJson.get_ref<Json::object_t&>())
                next[key] = std::move(value);
            next["fake-ip-filter-mode"] = "blacklist";
            Json policy = Json::object();
            for (const auto& [pattern, servers] : record.nameserverPolicy)
                policy[pattern.toStdString()] = splitAddresses(servers);
            next["nameserver-policy"] = std::move(policy);
            document["dns"] = std::move(next);
        }
        Json& current = document["dns"];
        // This only ever switches IPv6 on; otherwise the value the profile or the record gave
        // stays.
        if (effectiveIpv6)
            current["ipv6"] = true;
        // Comes last, so it covers the listener whether it came from the profile or from the
        // user's record.
        localizeDnsListen(current);
    }

    // Custom rules count only while no script is selected. In override mode they replace the
    // profile's rules, which are emptied below; in the other case they are added to them.
    const bool overrideActive = profile->overrideData.enable && !config.scriptProps.currentScript();
    {
        Json rules = Json::array();
        if (auto* old = child(document, "rules"); old && !old->is_null()) {
            if (!old->is_array())
                throw ProfileDocumentError(std::string("profile key \"rules\" must be a list, not a ")
                                           + plainKind(*old));
            // old points into the document, so the list has to be moved out before the key is
            // erased.
            rules = std::move(*old);
        }
        document.erase("rules");
        if (overrideActive && profile->overrideData.rule.type == OverrideRuleType::override)
            rules = Json::array();
        document["rules"] = std::move(rules);
    }

    // Captures nothing and edits only the document, as a step on a pool thread must. It runs
    // before the injections, so it sees just the profile's own nodes.
    const RewriteSteps cleanNodesAndPatterns = [](Json& config, const LogFn& stepLog) {
        pruneRejectedNodes(config, stepLog);
        sanitizeDomainPatterns(config, stepLog);
    };
    co_await carryFlow(m_owner, rewriteOffThread(document, log, cleanNodesAndPatterns));

    // The line goes first and so rewrites only nodes already in the profile; the fallback node and
    // the chains are added after it, and chains are built on nodes that already carry the new
    // entry.
    co_await applyNodeLine(document, effectiveIpv6);
    co_await carryFlow(m_owner, m_services.apiFallback->inject(document, currentApiFallbackNodeYaml()));
    std::optional<ProxyChainApplyResult> chains = co_await injectProxyChains(document);
    outcome->chains = std::move(chains);

    const auto mode = m_services.network.quicMode();
    // A first verdict from the document before the client's rules are added; it is refined below
    // once those rules are known.
    const auto preliminary = applyQuicBlockMode(document, mode, log);
    setKernelQuicBlock(document, mode);

    // Counted after the QUIC step, so rules it may have added are not taken for custom ones.
    const auto beforeCustom = ruleCount(document);
    if (overrideActive)
        injectCustomRules(document, profile->overrideData.runningRule(), log);
    const auto customGrowth = std::max<qsizetype>(0, ruleCount(document) - beforeCustom);

    if (const int n = dedupeCloneNodesInAutoGroups(document); n > 0)
        log(QStringLiteral("[nodes] 自动类分组里摘掉 %1 个重复条目(面板插入的套餐信息节点)").arg(n));
    if (const int n = routeForeignDnsViaProxy(document); n > 0)
        log(QStringLiteral("[dns] %1 条国外加密 DNS 改为经代理组查询(直连在国内会被重置)").arg(n));

    // Counted again here, so the panel's share is measured from the list as it now stands.
    const auto beforePanel = ruleCount(document);
    injectPanelDirectRules(document, *m_services.boardConfig, log);
    const auto afterPanel = ruleCount(document);
    injectAppRoutingRules(document, config.appRoutingRules, log);
    // Held at 0, since an injection that shortened the list would otherwise give a negative count.
    const auto appGrowth = std::max<qsizetype>(0, ruleCount(document) - afterPanel);
    const auto panelGrowth = std::max<qsizetype>(0, afterPanel - beforePanel);

    {
        // Each injection puts its rules in front, so the list now reads app, panel, custom,
        // profile. With 1 app, 3 panel and 2 custom rules, index 0 and indexes 4 and 5 are taken.
        // The panel's rules are left out because the verdict is to follow what the user wrote.
        Json userRules = Json::array();
        if (const auto* rules = childList(document, "rules")) {
            const auto take = [&](qsizetype from, qsizetype count) {
                for (qsizetype i = from; i < from + count && i < qsizetype(rules->size()); ++i)
                    userRules.push_back((*rules)[size_t(i)]);
            };
            take(0, appGrowth);
            take(appGrowth + panelGrowth, customGrowth);
        }
        m_services.network.setQuicEffective(refineQuicEffective(preliminary, userRules));
    }

    // Last of all, so that nodes from the profile, the fallback and the chains all get these
    // fixes.
    const RewriteSteps finishNodes = [](Json& config, const LogFn& stepLog) {
        clampHealthCheckInterval(config, stepLog);
        applyIpVersionPreference(config);
        if (const int n = ensureRealityFingerprint(config); n > 0)
            stepLog(QStringLiteral("[nodes] %1 个 REALITY 节点缺 client-fingerprint,已补 chrome").arg(n));
        if (const int n = pinLegacyIpStack(config); n > 0)
            stepLog(QStringLiteral("[nodes] %1 个节点沿用 gvisor 网络栈").arg(n));
    };
    co_await carryFlow(m_owner, rewriteOffThread(document, log, finishNodes));
    co_return document;
}

} // namespace kestivo
