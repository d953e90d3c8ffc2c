/*
 * Adds the client's own password-protected SOCKS listener to a proxy configuration and gives it a
 * way out: fallback nodes parsed from text, or the user's main group when that text is blank.
 * Entries of ours are recognised by name alone, which lets a later run strip what an earlier one
 * wrote before adding new ones. The document is edited in place, with the listener appended after
 * the node or group it points to. The port comes from ApiFallback and has to be picked before
 * apply() is called; apply() reports back the port that the finished document really holds.
 */
#include "account/services/api_fallback_injector.h"

#include "account/config/yaml_asset.h"
#include "chains/proxy_chain_injector.h"

#include <QRegularExpression>

namespace kestivo::account {

namespace {

// Other types give their JSON text, so an unquoted name such as 123 compares as "123".
QString textOf(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

std::optional<QString> nameOf(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto it = entry.find("name");
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    return textOf(*it);
}

bool isInternal(const Json& entry)
{
    return ApiFallback::isInternalName(nameOf(entry));
}

bool isOurListener(const Json& entry)
{
    return nameOf(entry) == QLatin1String(ApiFallback::kInboundName);
}

void addPort(QSet<int>& ports, const Json& value)
{
    std::optional<qint64> port;
    if (value.is_number_integer()) {
        port = value.get<qint64>();
    } else if (value.is_string()) {
        static const QRegularExpression digits(QStringLiteral("(?:^|:)(\\d+)$"));
        const auto match = digits.match(textOf(value).trimmed());
        bool ok = false;
        const qint64 parsed = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        if (ok)
            port = parsed;
    }
    if (port && *port >= 1 && *port <= 65535)
        ports.insert(int(*port));
}

/// Rewrites the list under key without the entries drop() picks; a value
/// that is not a list stays.
template <typename Pred> bool removeFromList(Json& config, const char* key, Pred drop)
{
    const auto it = config.find(key);
    if (it == config.end() || !it->is_array())
        return false;
    Json kept = Json::array();
    bool removed = false;
    for (const auto& entry : *it) {
        if (drop(entry))
            removed = true;
        else
            kept.push_back(entry);
    }
    *it = std::move(kept);
    return removed;
}

// Returns a copy, which the caller extends and stores back. A value that is not a list counts as
// empty and is therefore replaced on that write.
Json listOr(const Json& config, const char* key)
{
    const auto it = config.find(key);
    return it != config.end() && it->is_array() ? *it : Json::array();
}

// Position 1 has the fixed name because a listener with a single node points to it directly;
// position 2 gives "__zuvi_api_fallback_2__". stripOurs finds these nodes again only if
// ApiFallback::isInternalName accepts the names.
QString fallbackName(int position)
{
    return position == 1 ? QString::fromLatin1(ApiFallback::kFallbackName)
                         : QStringLiteral("__zuvi_api_fallback_%1__").arg(position);
}

} // namespace

bool ApiFallbackInjector::apply(Json& config, const std::optional<QString>& nodeText,
                                const InboundCredentials& credentials)
{
    // False does not mean that there is no listener: without node text, one that was already there
    // stays. That is why the port is read from the document and not inferred from the result.
    const bool result = config.is_object() && applyInner(config, nodeText, credentials);
    // The port the running core will hold for the client: a later pick may
    // keep it although it is taken.
    ApiFallback::setActivePort(config.is_object() ? ourListenerPort(config) : std::nullopt);
    return result;
}

// The target must name a proxy or group of the same document. The address limits the listener to
// this machine, and the single user entry makes clients log in.
Json ApiFallbackInjector::listenerEntry(const QString& target, const InboundCredentials& credentials)
{
    Json listener = Json::object();
    listener["name"] = ApiFallback::kInboundName;
    listener["type"] = "socks";
    listener["port"] = ApiFallback::inboundPort();
    listener["listen"] = "127.0.0.1";
    listener["proxy"] = target.toStdString();
    listener["users"] = Json::array(
        { Json { { "username", credentials.user.toStdString() }, { "password", credentials.pass.toStdString() } } });
    return listener;
}

bool ApiFallbackInjector::applyInner(Json& config, const std::optional<QString>& nodeText,
                                     const InboundCredentials& credentials)
{
    // Absent text differs from blank text: existing entries of ours are left alone, and the user's
    // group is bound only when there are none. Blank text strips our entries first and then binds.
    if (!nodeText) {
        if (!hasOurs(config))
            bindToUserNodes(config, credentials);
        return false;
    }
    stripOurs(config);
    if (nodeText->trimmed().isEmpty())
        return bindToUserNodes(config, credentials);
    try {
        QStringList pieces = splitNodes(*nodeText);
        // No separate pieces means the text may be one node in block form, so it is parsed whole.
        if (pieces.isEmpty())
            pieces << *nodeText;
        Json accepted = Json::array();
        QStringList names;
        for (const auto& piece : pieces) {
            // Counts accepted nodes, not pieces, so a rejected piece does not use up a place.
            if (names.size() >= kMaxNodes)
                break;
            Json node;
            try {
                // Has its own try block so that one malformed piece does not discard the others.
                node = yamlAssetToJson(piece.toUtf8());
            } catch (const std::exception&) {
                continue;
            }
            if (!node.is_object())
                continue;
            // Numbered by accepted nodes: if the second of three pieces is rejected, the third
            // gets position 2. The name replaces whatever the text gave, so it can be recognised
            // later.
            const QString name = fallbackName(int(names.size()) + 1);
            node["name"] = name.toStdString();
            if (!ProxyChainInjector::isUsableNode(node, true))
                continue;
            accepted.push_back(std::move(node));
            names << name;
        }
        if (names.isEmpty())
            return false;
        // Checked while the accepted nodes are still only in local lists, so a port clash adds
        // nothing to the document.
        if (usedPortsExcludingOurs(config).contains(ApiFallback::inboundPort()))
            return false;

        Json proxies = listOr(config, "proxies");
        for (const auto& node : accepted)
            proxies.push_back(node);
        config["proxies"] = std::move(proxies);

        // One node is used directly; a group that tests and chooses makes sense only from two
        // nodes on.
        const bool grouped = names.size() >= 2;
        if (grouped) {
            Json groups = listOr(config, "proxy-groups");
            Json group = Json::object();
            group["name"] = ApiFallback::kGroupName;
            group["type"] = "url-test";
            Json members = Json::array();
            for (const auto& name : names)
                members.push_back(name.toStdString());
            group["proxies"] = std::move(members);
            group["url"] = kCheckUrl;
            group["interval"] = 300;
            group["tolerance"] = 100;
            group["lazy"] = false;
            group["hidden"] = true;
            groups.push_back(std::move(group));
            config["proxy-groups"] = std::move(groups);
        }

        Json listeners = listOr(config, "listeners");
        listeners.push_back(listenerEntry(
            QString::fromLatin1(grouped ? ApiFallback::kGroupName : ApiFallback::kFallbackName), credentials));
        config["listeners"] = std::move(listeners);

        // A group that takes in all proxies would also pick up the fallback nodes, so each name is
        // excluded from it. Our own group is skipped because those nodes are its members.
        if (const auto groups = config.find("proxy-groups"); groups != config.end() && groups->is_array()) {
            for (auto& group : *groups) {
                if (nameOf(group) == QLatin1String(ApiFallback::kGroupName))
                    continue;
                for (const auto& name : names)
                    ProxyChainInjector::excludeFromIncludeAll(group, name.toStdString());
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Adds only the listener, with the user's own group as its way out. Without a suitable group, or
// with the port in use elsewhere in the document, it returns false and changes nothing.
bool ApiFallbackInjector::bindToUserNodes(Json& config, const InboundCredentials& credentials)
{
    try {
        const auto group = userMainGroup(config);
        if (!group)
            return false;
        if (usedPortsExcludingOurs(config).contains(ApiFallback::inboundPort()))
            return false;
        Json listeners = listOr(config, "listeners");
        listeners.push_back(listenerEntry(*group, credentials));
        config["listeners"] = std::move(listeners);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The first group in document order that has a name, is not internal and is not hidden. With a
// hidden "Auto" followed by "Proxy" and "Media", the result is "Proxy". Only a boolean true counts
// as hidden.
std::optional<QString> ApiFallbackInjector::userMainGroup(const Json& config)
{
    const auto groups = config.find("proxy-groups");
    if (groups == config.end() || !groups->is_array())
        return std::nullopt;
    for (const auto& group : *groups) {
        if (!group.is_object())
            continue;
        const auto name = nameOf(group);
        if (!name || name->isEmpty() || ApiFallback::isInternalName(name))
            continue;
        const auto hidden = group.find("hidden");
        if (hidden != group.end() && hidden->is_boolean() && hidden->get<bool>())
            continue;
        return name;
    }
    return std::nullopt;
}

// Proxies and groups go by internal name, listeners only by the inbound name. The user's entries
// keep their order.
void ApiFallbackInjector::stripOurs(Json& config)
{
    removeFromList(config, "proxies", isInternal);
    const auto groups = config.find("proxy-groups");
    if (groups != config.end() && groups->is_array()
        && std::any_of(groups->begin(), groups->end(), [](const Json& g) { return isInternal(g); }))
        removeFromList(config, "proxy-groups", isInternal);
    removeFromList(config, "listeners", isOurListener);
}

std::optional<int> ApiFallbackInjector::ourListenerPort(const Json& config)
{
    const auto listeners = config.find("listeners");
    if (listeners == config.end() || !listeners->is_array())
        return std::nullopt;
    for (const auto& listener : *listeners) {
        if (!isOurListener(listener))
            continue;
        // A set only so that addPort's parsing and range check can be reused; it holds one port at
        // most. When the listener has no readable port, the currently picked one is assumed.
        QSet<int> port;
        if (const auto it = listener.find("port"); it != listener.end())
            addPort(port, *it);
        return port.isEmpty() ? std::optional<int>(ApiFallback::inboundPort()) : std::optional<int>(*port.begin());
    }
    return std::nullopt;
}

// A leftover internal proxy is enough, even when the listener itself is gone.
bool ApiFallbackInjector::hasOurs(const Json& config)
{
    if (ourListenerPort(config))
        return true;
    const auto proxies = config.find("proxies");
    return proxies != config.end() && proxies->is_array() && std::any_of(proxies->begin(), proxies->end(), isInternal);
}

// Our own listener is left out, as otherwise the port of an earlier run would look taken by the
// user and block its own reuse.
QSet<int> ApiFallbackInjector::usedPortsExcludingOurs(const Json& config)
{
    QSet<int> ports;
    if (!config.is_object())
        return ports;
    for (const char* key : { "mixed-port", "port", "socks-port", "redir-port", "tproxy-port" }) {
        if (const auto it = config.find(key); it != config.end())
            addPort(ports, *it);
    }
    const auto listeners = config.find("listeners");
    if (listeners != config.end() && listeners->is_array()) {
        for (const auto& listener : *listeners) {
            if (!listener.is_object() || isOurListener(listener))
                continue;
            if (const auto port = listener.find("port"); port != listener.end())
                addPort(ports, *port);
        }
    }
    return ports;
}

// Absent and blank text are equal only while nothing has been applied: from none to "" needs no
// new configuration, but from an applied node to none does.
bool ApiFallbackInjector::needsRegenerate(const std::optional<QString>& lastApplied,
                                          const std::optional<QString>& current)
{
    if (lastApplied == current)
        return false;
    if (!lastApplied && (!current || current->trimmed().isEmpty()))
        return false;
    return true;
}

// Cuts the text into its outermost {...} blocks by counting braces, so "- {name: a}" and "- {name:
// b}" on two lines give two pieces. Nested braces stay inside their piece, and a block that is
// never closed gives none.
QStringList ApiFallbackInjector::splitNodes(const QString& text)
{
    QStringList found;
    QChar quote;
    int depth = 0;
    qsizetype start = -1;
    QChar lastNonBlank;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            // Only double quotes have backslash escapes in YAML; skipping the next character keeps
            // an escaped quote from ending the string.
            if (quote == u'"' && c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        // Comments are recognised only outside braces, where a commented-out node must not be
        // collected. Inside them # may belong to a value, such as a password a#b.
        if (depth == 0 && c == u'#') {
            const qsizetype lineEnd = text.indexOf(u'\n', i);
            if (lineEnd < 0)
                break;
            i = lineEnd;
            continue;
        }
        // A quote opens a string only where a key or value can begin. The apostrophe in {name:
        // it's} follows a letter and stays plain text; treated as an opening quote, it would hide
        // the closing brace.
        if (depth >= 1 && (c == u'"' || c == u'\'') && QStringView(u"{[,:").contains(lastNonBlank)) {
            quote = c;
            lastNonBlank = c;
            continue;
        }
        if (c == u'{') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (c == u'}' && depth >= 1) {
            --depth;
            if (depth == 0)
                found << text.mid(start, i - start + 1);
        }
        if (!c.isSpace())
            lastNonBlank = c;
    }
    const QString whole = text.trimmed();
    // A single piece that is not the whole text may be just a nested map: "type: ss" followed by
    // "plugin-opts: {mode: tls}" yields only {mode: tls}. The empty list makes the caller parse
    // the whole text instead, unless the text itself starts with a bracket or brace.
    if (found.size() == 1 && found.first() != whole)
        return whole.startsWith(u'[') || whole.startsWith(u'{') ? found : QStringList {};
    return found;
}

} // namespace kestivo::account
