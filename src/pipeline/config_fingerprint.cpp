/*
 * Turns a launch document into a SHA-256 fingerprint, and a profile into a signature that ignores
 * repeated nodes. CanonicalWriter walks a Json value and hands its text in chunks to a callback,
 * which appends to a string in canonicalJsonText and feeds Sha256 in configFingerprint. The writer
 * buffers, so code that sends text to the same consumer directly has to flush it first. Profiles
 * take another path: the YAML is parsed, cloneNodeNames groups nodes by their members other than
 * the name, and the repeated ones are erased before the document is dumped.
 */
#include "pipeline/config_fingerprint.h"

#include "common/api_fallback.h"
#include "common/config_document.h"
#include "pipeline/yaml_document.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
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
    // The last partial chunk goes out here, so whatever the consumer refers to must outlive the
    // writer.
    ~CanonicalWriter() { flush(); }

    /// An object whose top-level entries are replaced or joined by those of
    /// overrides (an object too), as if it had been patched.
    void writeOverlaid(const Json& object, const Json& overrides)
    {
        // Entries are gathered as pointers, so neither document is copied. Only top-level keys are
        // laid over: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}, while a nested map in
        // overrides replaces its counterpart whole.
        std::vector<const Json::object_t::value_type*> entries;
        const auto& extra = overrides.get_ref<const Json::object_t&>();
        for (const auto& entry : object.get_ref<const Json::object_t&>())
            if (!overrides.contains(entry.first))
                entries.push_back(&entry);
        for (const auto& entry : extra)
            entries.push_back(&entry);
        writeEntries(entries);
    }

    // Recurses through maps and lists. The size check at the end runs after each value, so the
    // buffer outgrows a chunk by little more than the latest key or string.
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
            writeString(value.get_ref<const Json::string_t&>());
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
            // JSON has no notation for infinity or NaN, so both are written as null.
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

    // The consumer gets a view of the buffer that is cleared right afterwards, so it must use or
    // copy the text during the call. An empty buffer makes no call, which makes a repeated flush
    // harmless.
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
        // Plain string comparison orders keys by their bytes, whatever the locale, so the same
        // keys come out in the same order on every machine.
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

    // std::to_chars ignores the locale and gives the shortest digits that read back as the same
    // double. A float 1.0 therefore becomes 1, the same text as the integer 1.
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
        // Runs of characters written as they are go in at once.
        size_t copied = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            // Bytes of multi-byte UTF-8 characters are 0x80 and above. As a signed char they would
            // be negative and be taken for control characters below 0x20.
            const auto c = static_cast<unsigned char>(text[i]);
            if (c != '"' && c != '\\' && c >= 0x20)
                continue;
            // For a"b the quote is met at index 1: the run a goes in, then the escaped quote, and
            // copied moves to 2, so the b is left for the append after the loop.
            m_buffer.append(text.substr(copied, i - copied));
            copied = i + 1;
            if (c == '"' || c == '\\') {
                put('\\');
                put(char(c));
            } else {
                append("\\u00");
                put(hex[c >> 4]);
                put(hex[c & 15]);
            }
        }
        m_buffer.append(text.substr(copied));
        put('"');
    }

    std::function<void(std::string_view)> m_consume;
    std::string m_buffer;
};

/// SHA-256 through the crypto library, which uses the processor's hashing
/// instructions: the fingerprint hashes the whole launch document on every
/// start.
class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        // Fetched once: every implicit fetch looks the algorithm up again.
        static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!sha256 || !m_context || EVP_DigestInit_ex(m_context.get(), sha256, nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }

    void add(std::string_view part) { EVP_DigestUpdate(m_context.get(), part.data(), part.size()); }

    /// The digest as lower-case hexadecimal digits.
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Finishing closes the context, so hex is called once and after the last add. The 32
        // digest bytes become 64 digits.
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    }

private:
    // Built before the constructor's body runs, so the context is freed even when that body
    // throws.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};

/// The text a member's value is compared by (numbers and their quoted form
/// alike); `scratch` holds it where it is not a text already.
std::string_view memberText(const Json& value, std::string& scratch)
{
    if (value.is_string())
        return value.get_ref<const Json::string_t&>();
    // The returned view points into scratch here, and the next call with the same scratch
    // invalidates it.
    scratch = doc::textOf(value);
    return scratch;
}

/// A hash of a node's members but its name that no member order changes.
size_t signatureHash(const Json::object_t& node)
{
    size_t hash = 0;
    std::string scratch;
    for (const auto& [key, value] : node) {
        if (key == "name")
            continue;
        const size_t k = std::hash<std::string_view>()(key);
        const size_t v = std::hash<std::string_view>()(memberText(value, scratch));
        // Adding the terms makes member order irrelevant, and unsigned overflow just wraps. Key
        // and value are mixed within a term, so that exchanging the values of two keys normally
        // changes the sum. Equal hashes are still only a hint, which sameSignature confirms.
        hash += (k * 0x9E3779B97F4A7C15ull) ^ (v + 0x7F4A7C15ull + (k << 6) + (k >> 2));
    }
    return hash;
}

/// Whether two nodes have the same members, by key and text, but the name.
bool sameSignature(const Json::object_t& a, const Json::object_t& b)
{
    const auto count = [](const Json::object_t& node) {
        return std::count_if(node.begin(), node.end(), [](const auto& member) { return member.first != "name"; });
    };
    // With equal counts, finding each member of a in b is enough; b cannot hold an extra one.
    if (count(a) != count(b))
        return false;
    // Two buffers, because both views are alive during the comparison and a shared one would be
    // overwritten by the second call.
    std::string left;
    std::string right;
    for (const auto& [key, value] : a) {
        if (key == "name")
            continue;
        const auto other = std::find_if(b.begin(), b.end(), [&](const auto& member) { return member.first == key; });
        if (other == b.end() || memberText(value, left) != memberText(other->second, right))
            return false;
    }
    return true;
}

} // namespace

std::string canonicalJsonText(const Json& value)
{
    // The inner block destroys the writer, and so flushes its remainder into out, before out is
    // returned.
    std::string out;
    {
        CanonicalWriter writer([&](std::string_view part) { out.append(part); });
        writer.write(value);
    }
    return out;
}

QString configFingerprint(const Json& config, std::optional<bool> ipv6Intent, bool tunOn)
{
    // A default Json is null and not an object, so the overload below takes its path without
    // overrides.
    return configFingerprint(config, Json(), ipv6Intent, tunOn);
}

QString configFingerprint(const Json& config, const Json& overrides, std::optional<bool> ipv6Intent, bool tunOn)
{
    Sha256 hash;
    {
        CanonicalWriter writer([&](std::string_view part) { hash.add(part); });
        // The wrapping map's keys in sorted order: config, ipv6, tun.
        hash.add("{\"config\":");
        // writeOverlaid needs two objects. In other cases overrides count for nothing, so an empty
        // map gives the same fingerprint as none.
        if (overrides.is_object() && !overrides.empty() && config.is_object())
            writer.writeOverlaid(config, overrides);
        else
            writer.write(config);
        // The text that follows goes straight to the hash. Without this flush it would be hashed
        // ahead of the end of config that is still buffered.
        writer.flush();
        hash.add(!ipv6Intent ? ",\"ipv6\":null" : *ipv6Intent ? ",\"ipv6\":true" : ",\"ipv6\":false");
        hash.add(tunOn ? ",\"tun\":true}" : ",\"tun\":false}");
    }
    return hash.hex();
}

std::vector<std::string> cloneNodeNames(const Json& proxies)
{
    if (!proxies.is_array())
        return {};
    // Nodes are sorted into sets of the same signature (their members but the
    // name) by a hash of it, and compared member by member only where hashes
    // meet: thousands of nodes must not be held again as text beside the
    // document. Names are views into the list.
    struct Set {
        const Json::object_t* node;
        std::string_view lastName;
    };
    // Sets are referred to by index, since growing the vector moves its elements.
    std::vector<Set> sets;
    std::unordered_multimap<size_t, size_t> setsByHash;
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, size_t> setOf;
    for (const auto& node : proxies) {
        if (!node.is_object())
            continue;
        const auto* name = doc::child(node, "name");
        if (!name || !name->is_string())
            continue;
        const auto& text = name->get_ref<const Json::string_t&>();
        if (ApiFallback::isInternalName(text))
            continue;
        const auto& members = node.get_ref<const Json::object_t&>();
        const size_t hash = signatureHash(members);
        std::optional<size_t> set;
        // Different signatures can share a hash, so each candidate is compared until one matches.
        for (auto [at, end] = setsByHash.equal_range(hash); at != end && !set; ++at)
            if (sameSignature(*sets[at->second].node, members))
                set = at->second;
        if (!set) {
            set = sets.size();
            sets.push_back({ &members, {} });
            setsByHash.emplace(hash, *set);
        }
        // Overwritten by each further node of the set, so that after the loop it names the last
        // one.
        sets[*set].lastName = text;
        const auto [at, first] = setOf.try_emplace(std::string_view(text), *set);
        if (first)
            order.push_back(text);
        // A name used by several nodes belongs to the set of its latest node, while its place in
        // order stays that of the first.
        at->second = *set;
    }
    std::vector<std::string> clones;
    // Nodes A, B and C with equal members share a set whose lastName is C, so A and B are clones
    // and C stays. A node without a twin is its own last and is not listed.
    for (const auto name : order)
        if (sets[setOf[name]].lastName != name)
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
        // The names are owned copies, so erasing nodes from the list below cannot leave them
        // dangling.
        doc::NameSet clones;
        for (auto& name : cloneNodeNames(*proxies))
            clones.insert(std::move(name));
        if (!clones.empty()) {
            auto isClone = [&](const Json& value) {
                return value.is_string() && clones.contains(value.get_ref<const Json::string_t&>());
            };
            std::erase_if(proxies->get_ref<Json::array_t&>(), [&](const Json& node) {
                const auto* name = doc::child(node, "name");
                return node.is_object() && name && isClone(*name);
            });
            // References to the erased nodes go as well, so a profile that gains or loses a clone
            // keeps its signature even where groups list it.
            if (auto* groups = doc::childList(document, "proxy-groups"))
                for (auto& group : *groups)
                    if (auto* members = doc::childList(group, "proxies"))
                        std::erase_if(members->get_ref<Json::array_t&>(), isClone);
        }
    }
    // Invalid UTF-8 is replaced in the output; the default error handler would throw instead.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace kestivo
