#include "pipeline/node_line_rewrite.h"

#include <string>

namespace kestivo {

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

// The text form of a member: empty when absent or null.
std::string textOf(const Json& node, const char* key)
{
    const auto it = node.find(key);
    if (it == node.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump().str();
}

// A value that is neither null nor a string, such as a number, counts as filled.
bool blank(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null() || (it->is_string() && trimmed(it->get<std::string>()).empty());
}

// Creates the member when it is absent and puts an empty map in place of any other kind of value,
// so the result can be indexed at once.
Json& ensureMap(Json& node, const char* key)
{
    Json& value = node[key];
    if (!value.is_object())
        value = Json::object();
    return value;
}

// The key of a map equal to "host" in any letter case, if any.
std::optional<std::string> hostKey(const Json& map)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        if (lower(it.key()) == "host")
            return it.key();
    return std::nullopt;
}

// Null means the type has no field to fill here, and preserveServerName then leaves the node as it
// is.
const char* serverNameField(const std::string& type)
{
    if (type == "vmess" || type == "vless")
        return "servername";
    if (type == "trojan" || type == "hysteria" || type == "hysteria2" || type == "tuic" || type == "anytls"
        || type == "http")
        return "sni";
    return nullptr;
}

void preserveServerName(Json& node, const std::string& type, const std::string& network, const std::string& server)
{
    const char* field = serverNameField(type);
    if (!field || !blank(node, field))
        return;
    // Over WebSocket a Host header that is already set wins over the server: with server "a.com"
    // and header host "b.com", servername becomes "b.com".
    if ((type == "vmess" || type == "vless") && network == "ws") {
        const auto opts = node.find("ws-opts");
        if (opts != node.end() && opts->is_object()) {
            const auto headers = opts->find("headers");
            if (headers != opts->end() && headers->is_object())
                for (auto it = headers->begin(); it != headers->end(); ++it)
                    if (lower(it.key()) == "host" && it->is_string() && !trimmed(it->get<std::string>()).empty()) {
                        node[field] = trimmed(it->get<std::string>());
                        return;
                    }
        }
    }
    if (type == "http") {
        // An http node gets a server name only when its tls is the boolean true.
        const auto tls = node.find("tls");
        if (tls != node.end() && tls->is_boolean() && tls->get<bool>())
            node[field] = server;
        return;
    }
    node[field] = server;
}

void preserveTransportHost(Json& node, const std::string& network, const std::string& server)
{
    if (network == "ws") {
        Json& headers = ensureMap(ensureMap(node, "ws-opts"), "headers");
        // The key is reused in the spelling found, so a blank "host" is filled instead of gaining
        // a second "Host" beside it.
        const auto key = hostKey(headers);
        if (!key)
            headers["Host"] = server;
        else if (blank(headers, key->c_str()))
            headers[*key] = server;
    } else if (network == "h2") {
        Json& opts = ensureMap(node, "h2-opts");
        const auto it = opts.find("host");
        const bool empty = it == opts.end() || it->is_null() || (it->is_array() && it->empty())
            || (it->is_string() && trimmed(it->get<std::string>()).empty());
        // Under h2 the host is a list that sits directly in h2-opts, not among headers; an empty
        // list counts as unset.
        if (empty)
            opts["host"] = Json::array({ server });
    } else if (network == "http") {
        Json& headers = ensureMap(ensureMap(node, "http-opts"), "headers");
        // Here the header value is a list, and an existing host key in any letter case is kept
        // even when its value is blank.
        if (!hostKey(headers))
            headers["Host"] = Json::array({ server });
    }
}

void preservePluginHost(Json& node, const std::string& type, const std::string& server)
{
    if (type == "ss") {
        const std::string plugin = lower(textOf(node, "plugin"));
        if (plugin == "shadow-tls" || plugin == "v2ray-plugin" || plugin == "obfs" || plugin == "gost-plugin") {
            // For these plugins plugin-opts is created when missing, whereas snell below needs an
            // obfs-opts map with a mode already set.
            Json& opts = ensureMap(node, "plugin-opts");
            if (blank(opts, "host"))
                opts["host"] = server;
        }
    } else if (type == "snell") {
        const auto opts = node.find("obfs-opts");
        if (opts != node.end() && opts->is_object() && blank(*opts, "host") && !blank(*opts, "mode"))
            (*opts)["host"] = server;
    } else if (type == "ssr") {
        // The obfs name only has to contain "tls", in any letter case.
        if (lower(textOf(node, "obfs")).find("tls") != std::string::npos && blank(node, "obfs-param"))
            node["obfs-param"] = server;
    }
}

} // namespace

int applyNodeLine(Json& config, const NodeLine& line, const std::function<bool(const Json&)>& skip)
{
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array())
        return 0;
    const std::string host = line.host.toStdString();
    int count = 0;
    for (Json& node : *proxies) {
        if (!node.is_object() || (skip && skip(node)))
            continue;
        const std::string type = lower(textOf(node, "type"));
        if (type == "wireguard")
            continue;
        const std::string server = trimmed(textOf(node, "server"));
        if (server.empty())
            continue;
        // An IP address is no name worth keeping, and a server that already equals the host has
        // nothing to preserve. Such nodes skip the helpers but are still rewritten and counted.
        if (!isIpLiteral(QString::fromStdString(server)) && lower(server) != host) {
            const std::string network = lower(textOf(node, "network"));
            preserveServerName(node, type, network, server);
            preserveTransportHost(node, network, server);
            preservePluginHost(node, type, server);
        }
        // This has to come after the helpers: they write the old server into the node, and a later
        // call would find only the new host there.
        node["server"] = host;
        ++count;
    }
    return count;
}

} // namespace kestivo
