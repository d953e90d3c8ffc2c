#include "pipeline/config_fingerprint.h"

#include "common/config_document.h"
#include "pipeline/pipeline_services.h"
#include "pipeline/yaml_document.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace kestivo {

namespace {

/// Writes compact JSON with sorted keys into a buffer, handing full chunks to
/// a consumer so that a large document is never held twice as text.
class CanonicalWriter {
public:
    explicit CanonicalWriter(std::function<void(std::string_view)> consume)
        : m_consume(std::move(consume))
    {
        m_buffer.reserve(chunk + 256);
    }
    ~CanonicalWriter() { flush(); }

    /// An object whose top-level entries are replaced or joined by those of
    /// overrides (an object too), as if it had been patched.
    void writeOverlaid(const Json& object, const Json& overrides)
    {
        std::vector<const Json::object_t::value_type*> entries;
        const auto& extra = overrides.get_ref<const Json::object_t&>();
        for (const auto& entry : object.get_ref<const Json::object_t&>())
            if (!overrides.contains(entry.first))
                entries.push_back(&entry);
        for (const auto& entry : extra)
            entries.push_back(&entry);
        writeEntries(entries);
    }

    void write(const Json& value)
    {
        switch (value.type()) {
        case Json::value_t::object: {
            const auto& object = value.get_ref<const Json::object_t&>();
            std::vector<const Json::object_t::value_type*> entries;
            entries.reserve(object.size());
            for (const auto& entry : object)
                entries.push_back(&entry);
            writeEntries(entries);
            break;
        }
        case Json::value_t::array: {
            put('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    put(',');
                first = false;
                write(element);
            }
            put(']');
            break;
        }
        case Json::value_t::string:
            writeString(value.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            append(value.get<bool>() ? "true" : "false");
            break;
        case Json::value_t::number_integer:
            writeNumber(value.get<long long>());
            break;
        case Json::value_t::number_unsigned:
            writeNumber(value.get<unsigned long long>());
            break;
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            if (!std::isfinite(d)) {
                append("null");
                break;
            }
            writeNumber(d);
            break;
        }
        default:
            append("null");
        }
        if (m_buffer.size() >= chunk)
            flush();
    }

    void flush()
    {
        if (!m_buffer.empty())
            m_consume(m_buffer);
        m_buffer.clear();
    }

private:
    static constexpr size_t chunk = 64 * 1024;

    void writeEntries(std::vector<const Json::object_t::value_type*>& entries)
    {
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        put('{');
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i)
                put(',');
            writeString(entries[i]->first);
            put(':');
            write(entries[i]->second);
        }
        put('}');
        if (m_buffer.size() >= chunk)
            flush();
    }

    void put(char c) { m_buffer.push_back(c); }
    void append(std::string_view text) { m_buffer.append(text); }

    template <typename N> void writeNumber(N n)
    {
        char digits[64];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
        m_buffer.append(digits, error == std::errc() ? end : digits);
    }

    void writeString(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        put('"');
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                put('\\');
                put(ch);
            } else if (c < 0x20) {
                append("\\u00");
                put(hex[c >> 4]);
                put(hex[c & 15]);
            } else {
                put(ch);
            }
        }
        put('"');
    }

    std::function<void(std::string_view)> m_consume;
    std::string m_buffer;
};

} // namespace

std::string canonicalJsonText(const Json& value)
{
    std::string out;
    {
        CanonicalWriter writer([&](std::string_view part) { out.append(part); });
        writer.write(value);
    }
    return out;
}

QString configFingerprint(const Json& config, std::optional<bool> ipv6Intent, bool tunOn)
{
    return configFingerprint(config, Json(), ipv6Intent, tunOn);
}

QString configFingerprint(const Json& config, const Json& overrides, std::optional<bool> ipv6Intent, bool tunOn)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        CanonicalWriter writer(
            [&](std::string_view part) { hash.addData(QByteArrayView(part.data(), qsizetype(part.size()))); });
        // The wrapping map's keys in sorted order: config, ipv6, tun.
        writer.flush();
        hash.addData(QByteArrayView("{\"config\":"));
        if (overrides.is_object() && !overrides.empty() && config.is_object())
            writer.writeOverlaid(config, overrides);
        else
            writer.write(config);
        writer.flush();
        hash.addData(QByteArrayView(!ipv6Intent       ? ",\"ipv6\":null"
                                        : *ipv6Intent ? ",\"ipv6\":true"
                                                      : ",\"ipv6\":false"));
        hash.addData(QByteArrayView(tunOn ? ",\"tun\":true}" : ",\"tun\":false}"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::vector<std::string> cloneNodeNames(const Json& proxies)
{
    if (!proxies.is_array())
        return {};
    // A node's signature (its sorted members but the name) is kept as its
    // SHA-256 digest and names as views into the list: thousands of nodes
    // must not be held again as text beside the document.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, QByteArray> signatureOf;
    std::unordered_map<QByteArray, std::string_view> nameOf;
    for (const auto& node : proxies) {
        if (!node.is_object())
            continue;
        const auto* name = doc::child(node, "name");
        if (!name || !name->is_string())
            continue;
        const auto& text = name->get_ref<const std::string&>();
        if (ApiFallback::isInternalName(text))
            continue;
        std::vector<std::string> items;
        for (const auto& [k, v] : node.get_ref<const Json::object_t&>())
            if (k != "name")
                items.push_back(k + "=" + doc::textOf(v));
        std::sort(items.begin(), items.end());
        const auto signature = doc::join(items, "\x01");
        auto digest = QCryptographicHash::hash(QByteArrayView(signature.data(), qsizetype(signature.size())),
                                               QCryptographicHash::Sha256);
        const auto [at, first] = signatureOf.try_emplace(std::string_view(text));
        if (first)
            order.push_back(text);
        at->second = digest;
        nameOf[std::move(digest)] = text;
    }
    std::vector<std::string> clones;
    for (const auto name : order)
        if (nameOf[signatureOf[name]] != name)
            clones.emplace_back(name);
    return clones;
}

std::optional<std::string> profileContentSignature(std::string_view profileYaml)
{
    Json document;
    try {
        document = yamlToPlain(profileYaml);
    } catch (const YamlDocumentError&) {
        return std::nullopt;
    }
    if (!document.is_object())
        return std::nullopt;
    if (auto* proxies = doc::childList(document, "proxies")) {
        doc::NameSet clones;
        for (auto& name : cloneNodeNames(*proxies))
            clones.insert(std::move(name));
        if (!clones.empty()) {
            auto isClone = [&](const Json& value) {
                return value.is_string() && clones.contains(value.get_ref<const std::string&>());
            };
            std::erase_if(proxies->get_ref<Json::array_t&>(), [&](const Json& node) {
                const auto* name = doc::child(node, "name");
                return node.is_object() && name && isClone(*name);
            });
            if (auto* groups = doc::childList(document, "proxy-groups"))
                for (auto& group : *groups)
                    if (auto* members = doc::childList(group, "proxies"))
                        std::erase_if(members->get_ref<Json::array_t&>(), isClone);
        }
    }
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace kestivo
