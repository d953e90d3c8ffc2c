#include "core/mihomo/mihomo_config_builder.h"

#include "common/config_document.h"
#include "common/storage/app_home.h"
#include "models/clash_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kestivo {

using namespace doc;

namespace {

const char* const builtinOutbounds[]
    = { "DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "PASS-RULE", "GLOBAL" };

Json plainResolvers()
{
    const auto& list = clash_defaults::defaultNameserver();
    return Json::array({ list.value(0), list.value(1) });
}

Json tunDns()
{
    const auto& filter = clash_defaults::fakeIpFilter();
    const auto& nameserver = clash_defaults::nameserver();
    // The DoH endpoints of the two DoT fallback resolvers, in reverse order.
    Json fallback = Json::array();
    const auto& defaults = clash_defaults::fallback();
    for (auto it = defaults.crbegin(); it != defaults.crend(); ++it)
        if (it->startsWith(QLatin1String("tls://"))) {
            const auto host = it->mid(6).section(QLatin1Char(':'), 0, 0);
            fallback.push_back(QStringLiteral("https://%1/dns-query").arg(host));
        }
    return Json {
        { "enable", true },
        { "enhanced-mode", "fake-ip" },
        { "fake-ip-range", "198.18.0.1/16" },
        { "fake-ip-filter", { "*.lan", "+.local", filter.value(3), filter.value(4) } },
        { "nameserver", { nameserver.value(0), nameserver.value(1) } },
        { "fallback", fallback },
        { "proxy-server-nameserver", plainResolvers() },
    };
}

Json tunSniffer()
{
    return Json { { "enable", true },
                  { "sniff",
                    { { "HTTP", { { "ports", { 80, 8080 } } } }, { "TLS", { { "ports", { 443, 8443 } } } } } } };
}

bool absent(const Json& map, const char* key)
{
    return isNullish(child(map, key));
}

/// Takes the serialiser's output and writes it to a file in blocks, so a
/// launch document is never held whole as text beside itself. DEL, the C1
/// controls and the noncharacters U+FFFE and U+FFFF go out as \u escapes: a
/// YAML reader refuses the whole document for one of them raw (a node name
/// from a subscription). So do NEL and the line and paragraph separators,
/// which a YAML 1.1 reader takes for line breaks and folds into a blank. Each
/// escape reads back to the same text. Outside strings the serialiser writes
/// ASCII only, so each of them is inside a string, where the escape is valid
/// JSON.
class BlockFileOutput : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit BlockFileOutput(QIODevice& file)
        : m_file(file)
    {
        m_block.reserve(blockSize + 16);
    }

    void write_character(char c) override
    {
        put(static_cast<unsigned char>(c));
        if (m_block.size() >= blockSize)
            flush();
    }

    void write_characters(const char* s, std::size_t length) override
    {
        std::size_t i = 0;
        while (i < length) {
            if (m_pending.empty()) {
                std::size_t plain = i;
                while (plain < length && !mayStartRefused(static_cast<unsigned char>(s[plain])))
                    ++plain;
                m_block.append(s + i, plain - i);
                i = plain;
                if (i == length)
                    break;
            }
            put(static_cast<unsigned char>(s[i++]));
        }
        if (m_block.size() >= blockSize)
            flush();
    }

    /// Writes what is gathered; false once any write fell short.
    bool flush()
    {
        if (m_ok && !m_block.empty())
            m_ok = m_file.write(m_block.data(), qint64(m_block.size())) == qint64(m_block.size());
        m_block.clear();
        return m_ok;
    }

    /// Writes the rest, an unfinished sequence as it came.
    bool finish()
    {
        m_block += m_pending;
        m_pending.clear();
        return flush();
    }

private:
    static bool mayStartRefused(unsigned char byte)
    {
        return byte == 0x7F || byte == 0xC2 || byte == 0xE2 || byte == 0xEF;
    }

    void escape(unsigned codePoint)
    {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", codePoint);
        m_block += text;
    }

    /// In UTF-8, U+0080-U+009F are C2 80-9F, U+2028/U+2029 E2 80 A8/A9 and
    /// U+FFFE/U+FFFF EF BF BE/BF.
    void put(unsigned char byte)
    {
        if (m_pending.empty()) {
            if (byte == 0x7F)
                escape(byte);
            else if (byte == 0xC2 || byte == 0xE2 || byte == 0xEF)
                m_pending.push_back(char(byte));
            else
                m_block.push_back(char(byte));
            return;
        }
        const auto lead = static_cast<unsigned char>(m_pending.front());
        if (lead == 0xC2) {
            m_pending.clear();
            if (byte >= 0x80 && byte <= 0x9F) {
                escape(byte);
                return;
            }
            m_block.push_back(char(lead));
            put(byte);
            return;
        }
        const bool separators = lead == 0xE2;
        if (m_pending.size() == 1 && byte == (separators ? 0x80 : 0xBF)) {
            m_pending.push_back(char(byte));
            return;
        }
        if (m_pending.size() == 2) {
            const unsigned char first = separators ? 0xA8 : 0xBE;
            if (byte == first || byte == first + 1) {
                m_pending.clear();
                escape((separators ? 0x2028u : 0xFFFEu) + unsigned(byte - first));
                return;
            }
        }
        m_block += m_pending;
        m_pending.clear();
        put(byte);
    }

    static constexpr size_t blockSize = 64 * 1024;
    QIODevice& m_file;
    std::string m_block;
    /// The start of a sequence that may be one to escape.
    std::string m_pending;
    bool m_ok = true;
};

/// Replaces path atomically with what fill writes, owner-only in an
/// owner-only directory. False on failure.
bool writePrivateFile(const QString& path, const std::function<bool(QIODevice&)>& fill)
{
    if (!ensurePrivateDir(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!fill(file))
        return false;
    return file.commit();
}

} // namespace

Json MihomoConfigBuilder::build(Json document, const std::optional<QString>& socketPath, int controllerPort,
                                const QString& secret, bool tunOn, bool helperMode)
{
    if (!document.is_object())
        document = Json::object();
    uniqueProxyNames(document);
    document["external-controller"] = "127.0.0.1:" + std::to_string(controllerPort);
    // This platform's local controller is a Unix socket; the named-pipe keys
    // never apply.
    document.erase("external-controller-pipe");
    document.erase("external-controller-pipe-sddl");
    if (socketPath && !socketPath->isEmpty())
        document["external-controller-unix"] = *socketPath;
    else
        document.erase("external-controller-unix");
    document["secret"] = secret;

    if (!tunOn)
        if (auto* tun = childMap(document, "tun"))
            (*tun)["enable"] = false;
    if (tunOn || helperMode) {
        Json tun = Json::object();
        if (const auto* old = childMap(document, "tun"))
            tun = *old;
        tun["enable"] = tunOn;
        if (absent(tun, "stack"))
            tun["stack"] = "gvisor";
        if (absent(tun, "auto-route"))
            tun["auto-route"] = true;
        tun["auto-detect-interface"] = true;
        if (absent(tun, "dns-hijack"))
            tun["dns-hijack"] = Json::array({ "any:53" });
        document["tun"] = std::move(tun);
        if (absent(document, "dns"))
            document["dns"] = tunDns();
        if (absent(document, "sniffer"))
            document["sniffer"] = tunSniffer();
    }
    // The core reads auto-detect-interface under tun only: a top-level one
    // moves there, unless the tun block sets its own.
    if (const auto* top = child(document, "auto-detect-interface")) {
        Json value = *top;
        document.erase("auto-detect-interface");
        if (auto* tun = childMap(document, "tun"); tun && absent(*tun, "auto-detect-interface"))
            (*tun)["auto-detect-interface"] = std::move(value);
    }

    if (auto* dns = childMap(document, "dns"))
        for (const char* key : { "default-nameserver", "proxy-server-nameserver" }) {
            const auto* value = child(*dns, key);
            if (isNullish(value) || (value->is_array() && value->empty()))
                (*dns)[key] = plainResolvers();
        }
    return document;
}

void MihomoConfigBuilder::uniqueProxyNames(Json& document)
{
    auto* proxies = childList(document, "proxies");
    if (!proxies)
        return;
    NameSet used;
    NameSet reserved(std::begin(builtinOutbounds), std::end(builtinOutbounds));
    auto* groups = childList(document, "proxy-groups");
    if (groups)
        for (const auto& group : *groups)
            if (const auto name = group.is_object() ? textAt(group, "name") : std::nullopt) {
                used.insert(*name);
                reserved.insert(*name);
            }
    for (const auto& node : *proxies)
        if (const auto name = node.is_object() ? textAt(node, "name") : std::nullopt)
            used.insert(*name);

    // Names are only ever added to used, so every suffix below the one a base
    // got last is still taken: the search goes on from there.
    std::unordered_map<std::string, long, StringHash, std::equal_to<>> nextSuffix;
    const auto freshName = [&](const std::string& base) {
        auto& k = nextSuffix.try_emplace(base, 2).first->second;
        for (;; ++k) {
            auto candidate = base + " (" + std::to_string(k) + ")";
            if (used.insert(candidate).second)
                return candidate;
        }
    };
    std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>> given;
    bool repeated = false;
    for (auto& node : *proxies) {
        const auto name = node.is_object() ? textAt(node, "name") : std::nullopt;
        if (!name)
            continue;
        if (reserved.contains(*name)) {
            node["name"] = freshName(*name);
            continue;
        }
        auto it = given.find(*name);
        if (it == given.end()) {
            given.emplace(*name, std::vector<std::string> { *name });
            continue;
        }
        auto renamed = freshName(*name);
        node["name"] = renamed;
        it->second.push_back(std::move(renamed));
        repeated = true;
    }
    if (!groups || !repeated)
        return;
    for (auto& group : *groups) {
        auto* members = group.is_object() ? childList(group, "proxies") : nullptr;
        if (!members)
            continue;
        Json next = Json::array();
        NameSet listed;
        const auto add = [&](const std::string& name) {
            if (listed.insert(name).second)
                next.push_back(name);
        };
        for (const auto& member : *members) {
            if (member.is_null()) {
                next.push_back(member);
                continue;
            }
            const auto text = textOf(member);
            const auto it = given.find(text);
            if (it != given.end() && it->second.size() > 1) {
                // Its first name is its own, so a name already expanded in
                // this group is listed: all of its names are, and a repeat
                // adds nothing.
                if (listed.contains(text))
                    continue;
                for (const auto& name : it->second)
                    add(name);
            } else if (listed.insert(text).second) {
                next.push_back(member);
            }
        }
        *members = std::move(next);
    }
}

QString MihomoConfigBuilder::randomSecret()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString secret;
    secret.reserve(24);
    auto* source = QRandomGenerator::system();
    for (int i = 0; i < 24; ++i)
        secret.append(QLatin1Char(alphabet[source->bounded(62)]));
    return secret;
}

bool MihomoConfigBuilder::writeRunningConfig(const QString& path, const Json& config)
{
    return writePrivateFile(path, [&](QIODevice& file) {
        // The text of dump(-1, ' ', false, replace): compact, UTF-8 as it is,
        // invalid UTF-8 replaced by U+FFFD; the output escapes what YAML
        // readers refuse raw.
        auto output = std::make_shared<BlockFileOutput>(file);
        nlohmann::detail::serializer<Json>(output, ' ', Json::error_handler_t::replace).dump(config, false, false, 0);
        return output->finish();
    });
}

} // namespace kestivo
