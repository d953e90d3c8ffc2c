/*
 * Holds the state of the running core and carries a configuration into its parts. Start and reload
 * both go through applyDocument, which refills runtime_ and rebuilds outbounds, inbounds, TUN
 * state and health timers; patch edits runtime_ and redoes only what the change touches. Inbounds
 * get this object as their router, so route picks the outbound for a connection from the mode, the
 * rules and the registry. Controller listeners are opened in start alone and stay open across
 * reloads. Delay results end up in the registry, under each name on the tested path.
 */
#include "core_runtime.h"

#include "controller_router.h"
#include "controller_server.h"
#include "core_log.h"
#include "mixed_inbound.h"
#include "rule_matcher.h"
#include "stream_hub.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace kestivo::zuvicore {

namespace {

// Root counts at once; otherwise the hexadecimal CapEff mask of the process is tested for bit 12.
// A mask of 1000 has it, a mask of 400 does not. An unreadable status file or a missing line
// counts as no right. The answer only picks the wording of the message in applyTun.
bool hasNetAdmin()
{
    if (::geteuid() == 0)
        return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caps & (1ULL << 12)); // CAP_NET_ADMIN
        }
    }
    return false;
}

// Cuts at the last colon, so the colons inside a bracketed IPv6 address survive: [::1]:9090 gives
// [::1] and then ::1. Text such as :9090 gives an empty host, which start turns into 0.0.0.0.
QString hostOf(const QString& hostPort)
{
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? hostPort : hostPort.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

} // namespace

CoreRuntime::CoreRuntime(const QString& home, const QString& configPath, Behaviours behaviours, QObject* parent)
    : QObject(parent)
    , home_(home)
    , configPath_(configPath)
    , behaviours_(std::move(behaviours))
    , providers_(std::make_unique<ProxyProviders>())
{
    uptime_.start();
    tracker_.setNullWhenEmpty(behaviours_.upstream);
    // The hub and the router come before the controller server, which is built with references to
    // both.
    hub_ = new StreamHub(tracker_, this);
    router_ = new ControllerRouter(*this, this);
    const auto idle = behaviours_.controllerIdleMs ? std::chrono::milliseconds(*behaviours_.controllerIdleMs)
                                                   : ControllerServer::defaultIdleTimeout;
    controller_ = new ControllerServer(*router_, *hub_, idle, this);
    connect(providers_.get(), &ProxyProviders::updated, this, [this] {
        // Provider nodes changed: keep the selections that still exist.
        QHash<QString, QString> chosen;
        for (const QString& group : registry_.groupNames())
            if (const Outbound* outbound = registry_.find(group); outbound && outbound->groupKind == "select")
                chosen.insert(group, outbound->chosen);
        Json document = Json::object();
        document["proxies"] = proxiesConfig_;
        document["proxy-groups"] = groupsConfig_;
        // The choices of select groups are read before this build and put back after it. The small
        // document above holds the proxy and group lists kept by the last applyDocument, so the
        // new registry differs only by what the providers now offer.
        registry_.build(document, *providers_);
        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it)
            registry_.select(it.key(), it.value());
    });
}

CoreRuntime::~CoreRuntime()
{
    // Must run while the members still exist: inbounds are given pointers to tracker_ and
    // resolver_, but as child objects they are deleted later, by the QObject base.
    shutdown();
}

void CoreRuntime::start(const ConfigDocument& document)
{
    CoreLog::instance().info(QStringLiteral("Start initial configuration in progress"));
    // Read at start alone; applyDocument does not touch it, so a reload keeps the secret in force.
    secret_ = document.secret();
    applyDocument(document);

    const QString controller = document.externalController();
    if (!controller.isEmpty()) {
        const qsizetype colon = controller.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = controller.mid(colon + 1).toInt(&ok);
        QString host = hostOf(controller);
        if (host.isEmpty())
            host = QStringLiteral("0.0.0.0");
        // QHostAddress reads literal addresses and looks up no names, so localhost is mapped by
        // hand. Another host name gives a null address and is refused by the check below.
        QHostAddress address(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host);
        QString error;
        // The colon test is needed because mid(colon + 1) returns the whole text when there is no
        // colon, so a bare 9090 would pass as a port.
        if (colon < 0 || !ok || port < 0 || port > 65535 || address.isNull())
            error = QStringLiteral("listen tcp %1: address is not host:port").arg(controller);
        else if (behaviours_.failBind.contains(QStringLiteral("controller")))
            error = QStringLiteral("listen tcp %1: bind: address already in use").arg(controller);
        // A text already in error skips the listen call, so a refused address and a simulated bind
        // failure take the same logging path as a real one.
        if (error.isEmpty() && controller_->listenTcp(address, static_cast<quint16>(port), error)) {
            CoreLog::instance().info(QStringLiteral("RESTful API listening at: %1").arg(controller));
            controllerListeners_ << QStringLiteral("tcp ") + controller;
        } else {
            CoreLog::instance().error(QStringLiteral("External controller listen error: %1").arg(error));
        }
    }
    const Json& doc = document.json();
    for (const char* key : { "external-controller-pipe", "external-controller-unix" }) {
        const QString path = textAt(doc, key);
        // A path given under both keys is opened once: after the first succeeds, its entry in
        // controllerListeners_ makes the second be skipped.
        if (path.isEmpty() || controllerListeners_.contains(QStringLiteral("local ") + path))
            continue;
        // On this platform the pipe listener is a Unix socket; a failing pipe
        // listener is reported in its own words, so the client can tell it
        // from a failing TCP controller.
        const QString kind = QLatin1String(key) == QLatin1String("external-controller-pipe") ? QStringLiteral("pipe")
                                                                                             : QStringLiteral("unix");
        QString error;
        if (behaviours_.failBind.contains(QStringLiteral("local")))
            error = QStringLiteral("listen unix %1: bind: address already in use").arg(path);
        if (error.isEmpty() && controller_->listenLocal(path, error)) {
            CoreLog::instance().info(QStringLiteral("RESTful API %1 listening at: %2").arg(kind, path));
            controllerListeners_ << QStringLiteral("local ") + path;
        } else {
            CoreLog::instance().error(QStringLiteral("External controller %1 listen error: %2").arg(kind, error));
        }
    }
    // The clock started in the constructor, so this time includes building the runtime as well as
    // start itself.
    CoreLog::instance().info(QStringLiteral("Initial configuration complete, total time: %1ms").arg(uptime_.elapsed()));
    // Remote providers come last. The core already serves with the registry built above, and the
    // updated signal rebuilds that registry when nodes change.
    providers_->fetchRemote();
}

// The order matters. The settings and lists are stored first because the later steps read them,
// the providers are loaded before the registry is built from them, and the health timers come last
// because they walk the groups of the new registry.
void CoreRuntime::applyDocument(const ConfigDocument& document)
{
    const Json& doc = document.json();
    // Replaced as a whole, so values set earlier through patch do not outlive a reload.
    runtime_ = Json { { "port", intAt(doc, "port") },
                      { "socks-port", intAt(doc, "socks-port") },
                      { "redir-port", intAt(doc, "redir-port") },
                      { "tproxy-port", intAt(doc, "tproxy-port") },
                      { "mixed-port", intAt(doc, "mixed-port") },
                      { "allow-lan", boolAt(doc, "allow-lan") },
                      { "bind-address", toStd(document.bindAddress()) },
                      { "mode", toStd(document.mode()) },
                      { "log-level", toStd(document.logLevel()) },
                      { "ipv6", boolAt(doc, "ipv6") },
                      { "find-process-mode",
                        toStd(textAt(doc, "find-process-mode").isEmpty() ? QStringLiteral("strict")
                                                                         : textAt(doc, "find-process-mode")) },
                      { "tcp-concurrent", boolAt(doc, "tcp-concurrent") },
                      { "unified-delay", boolAt(doc, "unified-delay") },
                      { "interface-name", toStd(textAt(doc, "interface-name")) },
                      { "tun", mapAt(doc, "tun") } };
    CoreLog::instance().setLevel(logLevelFromName(document.logLevel()).value_or(LogLevel::info));
    rules_ = listAt(doc, "rules");
    authentication_ = listAt(doc, "authentication");
    skipAuth_ = listAt(doc, "skip-auth-prefixes");
    listeners_ = listAt(doc, "listeners");
    proxiesConfig_ = listAt(doc, "proxies");
    groupsConfig_ = listAt(doc, "proxy-groups");
    providers_->load(doc, home_);
    registry_.build(doc, *providers_);
    bindInbounds();
    applyTun();
    armHealthChecks();
}

// Inbounds are closed and bound again even when their ports are unchanged; the controller
// listeners and the secret stay as start left them.
void CoreRuntime::reload(const ConfigDocument& document)
{
    CoreLog::instance().info(QStringLiteral("Start initial configuration in progress"));
    applyDocument(document);
    providers_->fetchRemote();
    CoreLog::instance().info(QStringLiteral("Initial configuration complete, total time: 0ms"));
}

// Without allow-lan the answer is loopback, whatever bind-address says. With it, an empty value,
// an asterisk or text that is no address means every interface.
QHostAddress CoreRuntime::inboundAddress() const
{
    if (!boolAt(runtime_, "allow-lan"))
        return QHostAddress::LocalHost;
    const QString bind = textAt(runtime_, "bind-address");
    if (bind.isEmpty() || bind == QLatin1String("*"))
        return QHostAddress::Any;
    QHostAddress address(bind);
    return address.isNull() ? QHostAddress(QHostAddress::Any) : address;
}

MixedInbound* CoreRuntime::bindInbound(const InboundSettings& settings, const QString& listen, int port,
                                       const QString& failurePrefix, bool honourFailBind)
{
    // An empty listen means the global address of inboundAddress. A given one that does not parse
    // becomes a null address and ends in the failure branch below.
    const QHostAddress address = listen.isEmpty() ? inboundAddress() : QHostAddress(listen);
    InboundContext context { &tracker_, &resolver_, this, QHostAddress(behaviours_.egressAddress) };
    if (behaviours_.mixedHeadTimeoutMs)
        context.headTimeoutMs = *behaviours_.mixedHeadTimeoutMs;
    auto* inbound = new MixedInbound(settings, context, this);
    // Only the mixed port passes honourFailBind as true, so the simulated "mixed" failure leaves
    // the http, socks and named listeners alone.
    const bool refused = honourFailBind && behaviours_.failBind.contains(QStringLiteral("mixed"));
    // The tests run left to right, so start is not tried for a refused or null address. The reason
    // is taken from the inbound before it is deleted.
    if (refused || address.isNull() || !inbound->start(address, static_cast<quint16>(port))) {
        const QString reason = refused
            ? QStringLiteral("listen tcp %1:%2: bind: address already in use").arg(address.toString()).arg(port)
            : inbound->bindError(address, static_cast<quint16>(port));
        CoreLog::instance().error(failurePrefix + reason);
        delete inbound;
        return nullptr;
    }
    inbounds_.append(inbound);
    return inbound;
}

// The list holds guarded pointers, so an inbound destroyed elsewhere is skipped. Zeroing the port
// makes configsJson report 0 until a mixed inbound is bound again.
void CoreRuntime::closeInbounds()
{
    for (const QPointer<MixedInbound>& inbound : std::as_const(inbounds_))
        if (inbound)
            inbound->close();
    inbounds_.clear();
    boundMixedPort_ = 0;
}

void CoreRuntime::bindInbounds()
{
    // The old inbounds have to let go of their ports first, as the new ones often ask for the same
    // numbers.
    closeInbounds();
    InboundSettings base;
    for (const Json& user : authentication_.is_array() ? authentication_ : Json::array())
        base.users << textOf(user);
    for (const Json& prefix : skipAuth_.is_array() ? skipAuth_ : Json::array()) {
        const auto subnet = QHostAddress::parseSubnet(textOf(prefix));
        if (!subnet.first.isNull())
            base.skipAuth.append(subnet);
    }
    const int mixedPort = static_cast<int>(intAt(runtime_, "mixed-port"));
    if (mixedPort > 0) {
        InboundSettings settings = base;
        settings.name = QStringLiteral("mixed");
        if (MixedInbound* inbound
            = bindInbound(settings, {}, mixedPort, QStringLiteral("Start Mixed(http+socks) server error: "), true)) {
            // Set only after a successful bind; on failure it keeps the 0 from closeInbounds.
            boundMixedPort_ = inbound->serverPort();
            CoreLog::instance().info(QStringLiteral("Mixed(http+socks) proxy listening at: %1:%2")
                                         .arg(inbound->serverAddress().toString())
                                         .arg(boundMixedPort_));
        }
    }
    const int httpPort = static_cast<int>(intAt(runtime_, "port"));
    if (httpPort > 0) {
        InboundSettings settings = base;
        settings.name = QStringLiteral("http");
        settings.socks = false;
        if (MixedInbound* inbound
            = bindInbound(settings, {}, httpPort, QStringLiteral("Start HTTP server error: "), false))
            CoreLog::instance().info(QStringLiteral("HTTP proxy listening at: %1:%2")
                                         .arg(inbound->serverAddress().toString())
                                         .arg(inbound->serverPort()));
    }
    const int socksPort = static_cast<int>(intAt(runtime_, "socks-port"));
    if (socksPort > 0) {
        InboundSettings settings = base;
        settings.name = QStringLiteral("socks");
        settings.http = false;
        if (MixedInbound* inbound
            = bindInbound(settings, {}, socksPort, QStringLiteral("Start SOCKS server error: "), false))
            CoreLog::instance().info(QStringLiteral("SOCKS proxy listening at: %1:%2")
                                         .arg(inbound->serverAddress().toString())
                                         .arg(inbound->serverPort()));
    }
    for (const Json& listener : listeners_.is_array() ? listeners_ : Json::array()) {
        // Starts from fresh settings and not from base, so the global users and skip-auth prefixes
        // do not reach named listeners; they use their own users list.
        InboundSettings settings;
        settings.name = textAt(listener, "name");
        const QString type = textAt(listener, "type").toLower();
        // Each type switches off the other protocol: http turns SOCKS off and socks turns HTTP
        // off. Any other type, such as mixed, leaves both on.
        settings.socks = type != QLatin1String("http");
        settings.http = type != QLatin1String("socks");
        settings.forcedProxy = textAt(listener, "proxy");
        for (const Json& user : listAt(listener, "users"))
            if (user.is_object())
                settings.users << textAt(user, "username") + QLatin1Char(':') + textAt(user, "password");
        QString listen = textAt(listener, "listen");
        if (listen == QLatin1String("localhost"))
            listen = QStringLiteral("127.0.0.1");
        // Filled in here because bindInbound would read an empty listen as the global inbound
        // address, which is loopback while allow-lan is off.
        if (listen.isEmpty())
            listen = QStringLiteral("0.0.0.0");
        if (MixedInbound* inbound = bindInbound(
                settings, listen, static_cast<int>(intAt(listener, "port")),
                QStringLiteral("Start listener %1 error: inbound: %2 inbound: ").arg(settings.name, type), false))
            CoreLog::instance().info(QStringLiteral("%1 inbound %2 listening at: %3:%4")
                                         .arg(type, settings.name, inbound->serverAddress().toString())
                                         .arg(inbound->serverPort()));
    }
}

void CoreRuntime::applyTun()
{
    // A reference into runtime_, so switching enable off below also shows in configsJson and
    // diagnostics.
    Json& tun = runtime_["tun"];
    if (!boolAt(tun, "enable") || behaviours_.tunComesUp)
        return;
    // This core has no TUN inbound of its own; like a core without the
    // right to create the device, it says so and carries on without TUN.
    tun["enable"] = false;
    CoreLog::instance().error(
        hasNetAdmin()
            ? QStringLiteral("TUN is off: this core has no TUN inbound; traffic keeps using the mixed port")
            : QStringLiteral("TUN is off: create tun device: operation not permitted (needs administrator rights)"));
}

void CoreRuntime::armHealthChecks()
{
    // The old timers carry group names from the previous configuration, so all of them go before
    // new ones are made.
    qDeleteAll(healthTimers_);
    healthTimers_.clear();
    for (const QString& name : registry_.groupNames()) {
        const Outbound* group = registry_.find(name);
        const QString& kind = group->groupKind;
        // A timer is made only for url-test, fallback and smart groups that are not lazy and have
        // a positive interval.
        if (group->lazy || group->intervalSeconds <= 0
            || !(kind == QLatin1String("url-test") || kind == QLatin1String("fallback")
                 || kind == QLatin1String("smart")))
            continue;
        auto* timer = new QTimer(this);
        // Captures the name and not the Outbound pointer, since a registry rebuild between two
        // runs can replace or drop the group. Each run looks it up again and does nothing when it
        // is gone.
        const auto check = [this, name] {
            const Outbound* current = registry_.find(name);
            if (!current)
                return;
            // The done callback is empty because testDelay has already recorded each result in the
            // registry.
            testMany(current->members,
                     current->testUrl.isEmpty() ? QString::fromLatin1(defaultTestUrl) : current->testUrl,
                     defaultDelayTimeoutMs, this, [](const QList<QPair<QString, int>>&) {});
        };
        connect(timer, &QTimer::timeout, this, check);
        timer->start(group->intervalSeconds * 1000);
        healthTimers_.append(timer);
        // The first check waits for the event loop, so it runs after applyDocument has returned.
        // Without it, a group with an interval of 300 would have no result for five minutes.
        QTimer::singleShot(0, this, check);
    }
}

// Shows the port really bound, not the one asked for: if 7890 was refused, mixed-port reads 0.
Json CoreRuntime::configsJson() const
{
    Json configs = runtime_;
    configs["mixed-port"] = boundMixedPort_;
    return configs;
}

// Works in two passes. Every check comes before the first write to runtime_, so a refused body
// changes nothing; a new key needs its check in the first pass. An empty return means success.
QString CoreRuntime::patch(const Json& changes)
{
    const auto isBool = [&](const char* key) { return !changes.contains(key) || changes[key].is_boolean(); };
    const auto isPort = [&](const char* key) {
        // An absent key passes. Text such as "80" and fractions are refused, while 0 is allowed
        // and turns that inbound off, as bindInbounds opens only ports above 0.
        return !changes.contains(key)
            || (changes[key].is_number_integer() && changes[key].get<qint64>() >= 0
                && changes[key].get<qint64>() <= 65535);
    };
    for (const char* key : { "allow-lan", "ipv6", "tcp-concurrent", "unified-delay" })
        if (!isBool(key))
            return QStringLiteral("Body invalid");
    for (const char* key : { "mixed-port", "port", "socks-port", "redir-port", "tproxy-port" })
        if (!isPort(key))
            return QStringLiteral("Body invalid");
    if (changes.contains("mode")) {
        const QString mode = textAt(changes, "mode").toLower();
        if (!changes["mode"].is_string()
            || !(mode == QLatin1String("rule") || mode == QLatin1String("global") || mode == QLatin1String("direct")))
            return QStringLiteral("mode: %1 is not one of rule, global, direct").arg(textAt(changes, "mode"));
    }
    if (changes.contains("log-level")
        && (!changes["log-level"].is_string() || !logLevelFromName(textAt(changes, "log-level"))))
        return QStringLiteral("log-level: %1 is not one of debug, info, warning, error, silent")
            .arg(textAt(changes, "log-level"));
    if (changes.contains("tun") && !changes["tun"].is_object())
        return QStringLiteral("Body invalid");
    if (changes.contains("find-process-mode") && !changes["find-process-mode"].is_string())
        return QStringLiteral("Body invalid");
    if (changes.contains("bind-address") && !changes["bind-address"].is_string())
        return QStringLiteral("Body invalid");

    // Set only when a value differs from the stored one, because rebinding closes every inbound,
    // not just the one that changed.
    bool rebind = false;
    for (const char* key : { "mixed-port", "port", "socks-port", "allow-lan", "bind-address" })
        if (changes.contains(key) && changes[key] != runtime_[key]) {
            runtime_[key] = changes[key];
            rebind = true;
        }
    for (const char* key :
         { "redir-port", "tproxy-port", "ipv6", "tcp-concurrent", "unified-delay", "find-process-mode" })
        if (changes.contains(key))
            runtime_[key] = changes[key];
    if (changes.contains("mode")) {
        runtime_["mode"] = toStd(textAt(changes, "mode").toLower());
        CoreLog::instance().info(QStringLiteral("Switch to %1 mode").arg(textAt(changes, "mode").toLower()));
    }
    if (changes.contains("log-level")) {
        runtime_["log-level"] = toStd(textAt(changes, "log-level").toLower());
        // The optional surely holds a level here, as the name passed the same parser in the first
        // pass.
        CoreLog::instance().setLevel(*logLevelFromName(textAt(changes, "log-level")));
    }
    if (changes.contains("tun")) {
        // Merged key by key, so a body with only enable keeps the other tun settings. applyTun
        // then has the last word on enable.
        for (const auto& [key, value] : changes["tun"].items())
            runtime_["tun"][key] = value;
        applyTun();
    }
    // Done once, after all the settings are stored, so a change of several ports at once causes a
    // single rebind.
    if (rebind)
        bindInbounds();
    return {};
}

void CoreRuntime::testDelay(const QString& name, const QString& url, int timeoutMs, QObject* context,
                            DelayCallback callback)
{
    // The path runs from the given name down to the leaf, such as Auto and then node-a. It must
    // hold at least one name, since last is taken from it.
    const QStringList path = registry_.resolve(name);
    const QString leaf = path.last();
    const Outbound* outbound = registry_.find(leaf);
    int extra = behaviours_.proxyDelayMs.value(leaf, 0);
    // An unknown or rejecting leaf hands -1 to the prober in place of a configured extra delay.
    if (!outbound || outbound->type == QLatin1String("Reject") || outbound->type == QLatin1String("RejectDrop"))
        extra = -1;
    // The probe ends later, perhaps after this object is gone. The guarded pointer then skips the
    // recording, but the callback still runs.
    QPointer<CoreRuntime> self(this);
    prober_.measure(url, timeoutMs, extra, context, [self, path, callback](DelayProber::Outcome outcome, int delay) {
        if (self) {
            // A failed probe is recorded too, as an empty value.
            const std::optional<int> value
                = outcome == DelayProber::Outcome::ok ? std::optional<int>(delay) : std::nullopt;
            // Every outbound on the way carries the result.
            for (auto it = path.crbegin(); it != path.crend(); ++it)
                self->registry_.recordDelay(*it, value);
        }
        callback(outcome, delay);
    });
}

void CoreRuntime::testMany(const QStringList& names, const QString& url, int timeoutMs, QObject* context,
                           std::function<void(const QList<QPair<QString, int>>&)> done)
{
    struct Batch {
        int pending = 0;
        QList<QPair<QString, int>> results;
    };
    auto batch = std::make_shared<Batch>();
    // Set to the full count before the first test starts, so an early answer can't bring it to
    // zero while names are still to be started.
    batch->pending = static_cast<int>(names.size());
    if (names.isEmpty()) {
        // With no names there is no callback to count down, so done is posted here; otherwise the
        // caller would wait forever.
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    for (const QString& name : names) {
        testDelay(name, url, timeoutMs, context, [batch, name, done](DelayProber::Outcome outcome, int delay) {
            if (outcome == DelayProber::Outcome::ok)
                batch->results.append({ name, delay });
            // Failures count down as well but add no entry. With three names and one timeout, done
            // gets two results, in order of arrival and not of names.
            if (--batch->pending == 0)
                done(batch->results);
        });
    }
}

// A forced proxy beats the mode, and any mode other than direct and global goes through the rules.
// Only a rule match fills in rule and rulePayload; the other ways leave them at their defaults.
RouteDecision CoreRuntime::route(const QString& host, const QHostAddress& address, quint16 port,
                                 const QString& forcedProxy)
{
    RouteDecision decision;
    QString target;
    const QString mode = textAt(runtime_, "mode");
    if (!forcedProxy.isEmpty()) {
        target = forcedProxy;
    } else if (mode == QLatin1String("direct")) {
        target = QStringLiteral("DIRECT");
    } else if (mode == QLatin1String("global")) {
        target = QStringLiteral("GLOBAL");
    } else {
        const RuleMatch match = RuleMatcher::match(rules_, host, address, port);
        decision.rule = match.rule;
        decision.rulePayload = match.payload;
        target = match.target;
    }
    decision.path = registry_.resolve(target);
    const Outbound* leaf = registry_.find(decision.path.last());
    // Judged on the leaf, so a group that currently leads to a Reject outbound rejects too. A leaf
    // the registry does not know is not marked as rejected.
    decision.reject = leaf && (leaf->type == QLatin1String("Reject") || leaf->type == QLatin1String("RejectDrop"));
    return decision;
}

// One name and value per line, ending in a newline. Ports and listeners are those really bound,
// and uptime is in whole seconds, so 61500 ms reads 61.
QString CoreRuntime::diagnostics() const
{
    QStringList lines;
    lines << QStringLiteral("core: %1 (stand-in)").arg(QLatin1String(version))
          << QStringLiteral("pid: %1").arg(QCoreApplication::applicationPid())
          << QStringLiteral("uptime_s: %1").arg(uptime_.elapsed() / 1000) << QStringLiteral("home: %1").arg(home_)
          << QStringLiteral("config: %1").arg(configPath_) << QStringLiteral("mode: %1").arg(textAt(runtime_, "mode"))
          << QStringLiteral("log_level: %1").arg(textAt(runtime_, "log-level"))
          << QStringLiteral("controller: %1").arg(controllerListeners_.join(QStringLiteral(", ")))
          << QStringLiteral("mixed_port: %1").arg(boundMixedPort_)
          << QStringLiteral("tun: %1").arg(boolAt(runtime_["tun"], "enable") ? "on" : "off")
          << QStringLiteral("connections: %1").arg(tracker_.count())
          << QStringLiteral("upload_total: %1").arg(tracker_.uploadTotal())
          << QStringLiteral("download_total: %1").arg(tracker_.downloadTotal())
          << QStringLiteral("memory_inuse: %1").arg(StreamHub::memoryInUse())
          << QStringLiteral("groups: %1").arg(registry_.groupNames().size())
          << QStringLiteral("providers: %1").arg(providers_->providers().size());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Inbounds close before the tracked connections, so no new one can come in behind closeAll. The
// destructor calls this again after an explicit shutdown, so each step must bear being repeated.
void CoreRuntime::shutdown()
{
    closeInbounds();
    tracker_.closeAll();
    if (controller_)
        controller_->close();
}

} // namespace kestivo::zuvicore
