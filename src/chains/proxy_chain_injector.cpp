/*
 * Splices user-defined two-hop proxy chains into a parsed core configuration and checks beforehand
 * which nodes the core would accept. The validators at the top turn one node into a reason code or
 * nothing, and apply() relies on them when it adds the user's own nodes. apply() validates the
 * document's lists, moves them out of the config, settles names against one growing set of taken
 * names, builds each active chain as a copy of its exit node that dials through its entry, then
 * writes the lists back. The order matters: names must be final before chains look up their entry
 * and exit.
 */
#include "chains/proxy_chain_injector.h"

#include "chains/proxy_chain_data.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <variant>

namespace kestivo {

namespace {

using namespace std::string_view_literals;

// Compared letter for letter with the node's "type", so "SS" is unsupported although keys are
// matched without regard to case.
constexpr std::array supportedTypes { "ss"sv,        "ssr"sv,    "socks5"sv,     "http"sv,        "vmess"sv,
                                      "vless"sv,     "snell"sv,  "trojan"sv,     "hysteria"sv,    "hysteria2"sv,
                                      "wireguard"sv, "tuic"sv,   "shadowquic"sv, "gost-relay"sv,  "direct"sv,
                                      "dns"sv,       "reject"sv, "rematch"sv,    "ssh"sv,         "mieru"sv,
                                      "anytls"sv,    "sudoku"sv, "masque"sv,     "trusttunnel"sv, "openvpn"sv,
                                      "tailscale"sv };

// Types that must carry both "server" and "port", with the port in 1 to 65535. Supported types
// found neither here nor in ownPortTypes, such as "wireguard" or "direct", are not asked for a
// server by coreRejectReason().
constexpr std::array serverAndPortTypes { "ss"sv,          "ssr"sv,        "socks5"sv,     "http"sv,   "vmess"sv,
                                          "vless"sv,       "snell"sv,      "trojan"sv,     "tuic"sv,   "anytls"sv,
                                          "ssh"sv,         "gost-relay"sv, "shadowquic"sv, "masque"sv, "sudoku"sv,
                                          "trusttunnel"sv, "openvpn"sv };

// These need a "server" as well, but their port may come from a second key ("ports" or
// "port-range"), so coreRejectReason() gives them port rules of their own.
constexpr std::array ownPortTypes { "hysteria"sv, "hysteria2"sv, "mieru"sv };

// A subset of supportedTypes, consulted by isUsableNode() when the caller insists on a known type.
// An entry added here but not to supportedTypes would still be turned down by coreRejectReason().
constexpr std::array knownTypes { "ss"sv,        "ssr"sv,       "vmess"sv, "vless"sv,  "trojan"sv,
                                  "hysteria"sv,  "hysteria2"sv, "tuic"sv,  "socks5"sv, "http"sv,
                                  "wireguard"sv, "snell"sv,     "mieru"sv, "anytls"sv, "ssh"sv };

// Matched with exact case. A "2022-blake3-" cipher added here also needs its length in
// ss2022KeyLength(), otherwise the length reads as 0 and its key goes unchecked.
constexpr std::array ssCiphers { "aes-128-gcm"sv,
                                 "aes-192-gcm"sv,
                                 "aes-256-gcm"sv,
                                 "chacha20-ietf-poly1305"sv,
                                 "xchacha20-ietf-poly1305"sv,
                                 "chacha8-ietf-poly1305"sv,
                                 "xchacha8-ietf-poly1305"sv,
                                 "rabbit128-poly1305"sv,
                                 "aes-128-ccm"sv,
                                 "aes-192-ccm"sv,
                                 "aes-256-ccm"sv,
                                 "aes-128-gcm-siv"sv,
                                 "aes-256-gcm-siv"sv,
                                 "aegis-128l"sv,
                                 "aegis-256"sv,
                                 "aez-384"sv,
                                 "deoxys-ii-256-128"sv,
                                 "lea-128-gcm"sv,
                                 "lea-192-gcm"sv,
                                 "lea-256-gcm"sv,
                                 "ascon128"sv,
                                 "ascon128a"sv,
                                 "aes-128-ctr"sv,
                                 "aes-192-ctr"sv,
                                 "aes-256-ctr"sv,
                                 "aes-128-cfb"sv,
                                 "aes-192-cfb"sv,
                                 "aes-256-cfb"sv,
                                 "rc4-md5"sv,
                                 "chacha20-ietf"sv,
                                 "xchacha20"sv,
                                 "chacha20"sv,
                                 "2022-blake3-aes-128-gcm"sv,
                                 "2022-blake3-aes-256-gcm"sv,
                                 "2022-blake3-chacha20-poly1305"sv,
                                 "2022-blake3-chacha8-poly1305"sv,
                                 "2022-blake3-aes-128-ccm"sv,
                                 "2022-blake3-aes-256-ccm"sv,
                                 "none"sv };

// Kept in lower case because the caller lowers the node's cipher before looking it up.
constexpr std::array vmessCiphers { "auto"sv,        "none"sv,        "zero"sv,
                                    "aes-128-cfb"sv, "aes-128-gcm"sv, "chacha20-poly1305"sv };

template <size_t N> bool among(const std::array<std::string_view, N>& set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Key size in bytes for the 2022 ciphers. 0 means the cipher has no fixed key format, which tells
// ssReason() to leave the password's form alone.
int ss2022KeyLength(std::string_view cipher)
{
    if (cipher == "2022-blake3-aes-128-gcm" || cipher == "2022-blake3-aes-128-ccm")
        return 16;
    if (cipher == "2022-blake3-aes-256-gcm" || cipher == "2022-blake3-chacha20-poly1305"
        || cipher == "2022-blake3-chacha8-poly1305" || cipher == "2022-blake3-aes-256-ccm")
        return 32;
    return 0;
}

// Ciphers that take exactly one key, while the other 2022 ciphers accept several joined by colons.
bool singleKeyCipher(std::string_view cipher)
{
    return cipher == "2022-blake3-chacha20-poly1305" || cipher == "2022-blake3-chacha8-poly1305";
}

// Independent of the locale: 'A' (65) becomes 'a' (97), and bytes outside A to Z, including those
// of multi-byte characters, pass through unchanged.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

/// The key as the core reads it: "_" counts as "-", letter case is ignored.
bool lenientKeyEquals(std::string_view candidate, std::string_view key)
{
    // Both foldings replace one byte by one byte, so keys of different length cannot match.
    if (candidate.size() != key.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        // The underscore is folded on the candidate's side only, so callers must write the key
        // with "-": "Reality_Opts" in a node matches "reality-opts", but a key passed in as
        // "reality_opts" would match nothing.
        const char c = candidate[i] == '_' ? '-' : lowerAscii(candidate[i]);
        if (c != lowerAscii(key[i]))
            return false;
    }
    return true;
}

// The map must be a JSON object, since get_ref throws on other kinds. The returned pointer refers
// into the map and lasts only as long as that entry does. A null value is still returned as found.
const Json* exact(const Json& map, std::string_view key)
{
    for (const auto& [k, v] : map.get_ref<const Json::object_t&>())
        if (k == key)
            return &v;
    return nullptr;
}

// Tells whether the key is written at all, so a key holding null counts as present here while
// get() reports it as absent. Several rules below depend on that difference.
bool hasKey(const Json& map, std::string_view key)
{
    if (exact(map, key))
        return true;
    for (const auto& [k, v] : map.get_ref<const Json::object_t&>())
        if (lenientKeyEquals(k, key))
            return true;
    return false;
}

/// The value under the key (leniently), or nullptr; JSON null reads as absent.
const Json* get(const Json& map, std::string_view key)
{
    // The exact spelling wins over a lenient one, even when its value is null: with "port" null
    // and "Port" 443 the result is nullptr.
    const Json* found = exact(map, key);
    if (!found)
        for (const auto& [k, v] : map.get_ref<const Json::object_t&>())
            if (lenientKeyEquals(k, key)) {
                found = &v;
                break;
            }
    return found && !found->is_null() ? found : nullptr;
}

bool isText(const Json* v)
{
    return v && v->is_string();
}

// The view points into the JSON value, so it must not outlive it or a change to it. The value has
// to be a string; callers check isText() first.
std::string_view textOf(const Json& v)
{
    return v.get_ref<const Json::string_t&>();
}

// False for an absent value and for one that is not a string; callers that want "absent or empty"
// test the pointer separately.
bool isEmptyText(const Json* v)
{
    return isText(v) && textOf(*v).empty();
}

bool isTextEqual(const Json* v, std::string_view expected)
{
    return isText(v) && textOf(*v) == expected;
}

// Text that is no integer at all, which makes the port bad.
struct Malformed { };
// Text that has the shape of an integer but for which no number is worked out here. The port then
// stays unknown and skips the range checks instead of being refused.
struct NoValue { };
using ParsedInt = std::variant<long long, NoValue, Malformed>;

// Loose on purpose of shape alone: it does not check the digits against a base or where the
// underscores stand. Empty text fails, so a bare "0x" or "0b" is not taken for a number.
bool isDigitsAndUnderscores(std::string_view t, bool hex)
{
    if (t.empty())
        return false;
    return std::all_of(t.begin(), t.end(), [hex](char c) {
        return (c >= '0' && c <= '9') || c == '_' || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

/// A port written as text, read the way the core reads integers.
ParsedInt goParseInt(std::string_view text)
{
    // White space anywhere makes the text malformed, even around the number; tryParseInt() below
    // trims it instead.
    if (text.empty()
        || std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
        return Malformed {};
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return Malformed {};
    auto read = [&](std::string_view digits, int base) -> std::optional<long long> {
        long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // Requires the whole text to be consumed. Reading "89" in base 8 stops at once and fails,
        // and "78" stops after the 7 and fails too.
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return negative ? -value : value;
    };
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // A leading zero means octal: "0443" gives 4*64 + 4*8 + 3 = 291, while "443" gives 443.
        // "08" has no octal reading and ends up malformed, and so does a decimal too large for
        // long long. A lone "0" is read as decimal.
        const auto value = text.size() >= 2 && text.front() == '0' ? read(text.substr(1), 8) : read(text, 10);
        if (!value)
            return Malformed {};
        return *value;
    }
    const bool hexPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexPrefix && text.size() > 2 && std::all_of(text.begin() + 2, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        // "0x1BB" gives 443. Hex digits that overflow long long are still a well-formed integer,
        // so they yield NoValue where an overflowing decimal yields Malformed.
        if (const auto value = read(text.substr(2), 16))
            return *value;
        return NoValue {};
    }
    const bool octOrBin
        = text.size() >= 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'O' || text[1] == 'b' || text[1] == 'B');
    // The remaining forms, such as "0o17", "0b101", "0x1_BB" and "8_080", are recognised by shape
    // but not evaluated.
    if (octOrBin && isDigitsAndUnderscores(text.substr(2), false))
        return NoValue {};
    if (hexPrefix && isDigitsAndUnderscores(text.substr(2), true))
        return NoValue {};
    if (text.front() >= '0' && text.front() <= '9' && isDigitsAndUnderscores(text.substr(1), false))
        return NoValue {};
    return Malformed {};
}

/// The bytes of a standard base64 text, or nothing.
std::optional<QByteArray> stdB64(std::string_view text)
{
    // Padding is mandatory, so the length must be a multiple of 4. Empty text passes and decodes
    // to zero bytes; the caller's length check then refuses it.
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t body = text.size();
    // Takes at most two "=" off the end. A third one stays in the body and fails the alphabet
    // check below, as do "-" and "_" from the URL-safe alphabet.
    while (body > 0 && text.size() - body < 2 && text[body - 1] == '=')
        --body;
    for (size_t i = 0; i < body; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

bool isBlankText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Strings come back as they are, other values as compact JSON, so a name of 42 reads "42". The
// replace handler substitutes invalid UTF-8 where dump() would otherwise throw.
std::string textForm(const Json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Looks at the node only if "reality-opts" is an object; null or another kind gives no reason. The
// checks run in the order public key, short id, TLS, and the first failure is the one reported.
std::optional<std::string> realityReason(const Json& node, std::string_view type)
{
    if (!hasKey(node, "reality-opts"))
        return std::nullopt;
    const Json* ro = get(node, "reality-opts");
    if (!ro || !ro->is_object())
        return std::nullopt;
    if (!hasKey(*ro, "public-key"))
        return "reality-missing-public-key";
    const Json* pk = get(*ro, "public-key");
    // The key is present but null, empty or not text: this yields no reason and also ends the
    // function, so neither the short id nor TLS is looked at.
    if (!isText(pk) || textOf(*pk).empty())
        return std::nullopt;
    const auto key = textOf(*pk);
    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters of URL-safe base64
    // without padding.
    const bool keyOk
        = key.size() == 43 && std::all_of(key.begin(), key.end(), [](char c) {
              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
          });
    if (!keyOk)
        return "reality-bad-public-key";
    if (const Json* sid = get(*ro, "short-id")) {
        // An unquoted id can turn into a float while the document is parsed, as 12e4 does, and its
        // original digits are then lost.
        if (sid->is_number_float())
            return "reality-bad-short-id";
        std::string text;
        // An unquoted id made of digits arrives as an integer, and its decimal text is taken as
        // the hex digits: 1234 becomes "1234" and passes.
        if (sid->is_number_integer())
            text = sid->dump();
        else if (sid->is_string())
            text = sid->get<std::string>();
        if (sid->is_number_integer() || sid->is_string()) {
            const bool hex = std::all_of(text.begin(), text.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            // Two hex digits make a byte, so the count must be even and at most 16, which is 8
            // bytes. "abc" fails for its odd length, "-1" for its sign, and empty text passes.
            if (text.size() % 2 != 0 || text.size() > 16 || !hex)
                return "reality-bad-short-id";
        }
    }
    // For these two types "tls" must be the boolean true; the text "true" does not satisfy the
    // comparison.
    if ((type == "vless" || type == "vmess") && !(get(node, "tls") && *get(node, "tls") == true))
        return "reality-requires-tls";
    return std::nullopt;
}

// Called after the required keys have been checked, so "cipher" and "password" exist here, though
// they may be null or not text. Such values skip the checks that need text.
std::optional<std::string> ssReason(const Json& node)
{
    const Json* c = get(node, "cipher");
    if (isText(c)) {
        const auto cipher = textOf(*c);
        if (!among(ssCiphers, cipher))
            return "ss-unknown-cipher";
        const Json* w = get(node, "password");
        if (cipher != "none" && isEmptyText(w))
            return "ss-missing-password";
        const int length = ss2022KeyLength(cipher);
        // For the 2022 ciphers the password is itself a base64 key, or several separated by
        // colons. Each part must decode to exactly the cipher's length: 16 bytes are 24 characters
        // ending in "==", 32 bytes are 44 ending in "=".
        if (length && isText(w)) {
            const auto password = textOf(*w);
            std::vector<std::string_view> parts;
            size_t start = 0;
            for (size_t at; (at = password.find(':', start)) != std::string_view::npos; start = at + 1)
                parts.push_back(password.substr(start, at - start));
            // Adds the piece after the last colon, or the whole password if it has none, so there
            // is at least one part. A trailing colon gives an empty part, which fails the length
            // check.
            parts.push_back(password.substr(start));
            if (parts.size() >= 2 && singleKeyCipher(cipher))
                return "ss2022-no-eih";
            for (const auto part : parts) {
                const auto bytes = stdB64(part);
                if (!bytes || bytes->size() != length)
                    return "ss2022-bad-key";
            }
        }
    }
    const Json* plugin = get(node, "plugin");
    const Json* opts = get(node, "plugin-opts");
    // A missing or malformed "plugin-opts" leaves mode as nullptr, which equals no text, so both
    // plugins below are refused without an explicit mode.
    const Json* mode = opts && opts->is_object() ? get(*opts, "mode") : nullptr;
    if (isTextEqual(plugin, "obfs") && !isTextEqual(mode, "http") && !isTextEqual(mode, "tls"))
        return "ss-obfs-mode";
    if (isTextEqual(plugin, "v2ray-plugin") && !isTextEqual(mode, "websocket"))
        return "ss-v2ray-plugin-mode";
    return std::nullopt;
}

} // namespace

// Returns the first reason found, or nothing if these checks find no objection. The order decides
// which reason is reported when several apply: identity first, then server and port, required
// keys, and last the rules of each type.
std::optional<std::string> ProxyChainInjector::coreRejectReason(const Json& node)
{
    if (!node.is_object())
        return "not-a-map";
    // "type" and "name" are looked up by exact spelling, unlike most other keys here, so a node
    // with "Type" alone counts as having no type.
    const Json* typeValue = exact(node, "type");
    if (!isText(typeValue))
        return "missing-type";
    const std::string_view type = textOf(*typeValue);
    if (!among(supportedTypes, type))
        return "unsupported-type";
    const Json* name = exact(node, "name");
    if (!hasKey(node, "name") || !name || name->is_null() || isBlankText(textForm(*name)))
        return "missing-name";
    const bool needsServerAndPort = among(serverAndPortTypes, type);
    if ((needsServerAndPort || among(ownPortTypes, type)) && !hasKey(node, "server"))
        return "missing-server";
    const bool hasPortKey = hasKey(node, "port");
    if (needsServerAndPort && !hasPortKey)
        return "missing-port";

    // Stays empty when the port is null, a float, or text that goParseInt() answers with NoValue.
    // The range check passes an empty port.
    std::optional<long long> port;
    if (hasPortKey) {
        if (const Json* v = get(node, "port")) {
            if (v->is_number_integer()) {
                // An unsigned value above the signed range would turn negative when converted. It
                // is capped at 2^62, which is still far beyond 65535 and is judged out of range.
                port = v->is_number_unsigned() && v->get<unsigned long long>() > (1ull << 62)
                    ? std::optional<long long>(1ll << 62)
                    : std::optional<long long>(v->get<long long>());
            } else if (v->is_string()) {
                const auto parsed = goParseInt(textOf(*v));
                if (std::holds_alternative<Malformed>(parsed))
                    return "bad-port";
                if (const auto* value = std::get_if<long long>(&parsed))
                    port = *value;
            }
        }
    }
    const auto outOfRange = [&] { return port && (*port < 1 || *port > 65535); };
    if (needsServerAndPort && outOfRange())
        return "port-out-of-range";

    if (type == "hysteria" || type == "hysteria2") {
        const Json* ports = get(node, "ports");
        // A non-empty "ports" takes the place of the single port, whose range then does not
        // matter. Without it, hysteria2 must have a port, and 0 counts as none.
        if (!ports || isEmptyText(ports)) {
            if (type == "hysteria2" && (!hasPortKey || (port && *port == 0)))
                return "hy2-missing-port";
            if (outOfRange())
                return "port-out-of-range";
        }
    }
    if (type == "mieru") {
        const Json* range = get(node, "port-range");
        const bool hasRange = range && !isEmptyText(range);
        // Skipped when "port" is written but gave no number. A port key that is absent counts as
        // 0, meaning not set.
        if (port || !hasPortKey) {
            const long long q = port.value_or(0);
            // Exactly one of the two must be given: port 0 with a range passes, 443 alone passes,
            // 443 with a range is refused, and neither is refused too.
            if (q == 0 && !hasRange)
                return "mieru-missing-port";
            if (q != 0 && hasRange)
                return "mieru-port-and-range";
            if (q < 0 || q > 65535)
                return "port-out-of-range";
        }
    }

    // Only the presence of the key is required, so a null value satisfies this table. The key's
    // spelling becomes part of the reason, for example "missing-alterId".
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> requiredKeys {
        { "ss", { "cipher", "password" } },
        { "vmess", { "uuid", "cipher", "alterId" } },
        { "vless", { "uuid" } },
        { "trojan", { "password" } },
        { "hysteria", { "up", "down" } },
    };
    for (const auto& [keyType, keys] : requiredKeys)
        if (keyType == type)
            for (const auto key : keys)
                if (!hasKey(node, key))
                    return "missing-" + std::string(key);

    if (type == "ss")
        if (auto reason = ssReason(node))
            return reason;
    if (type == "vmess") {
        const Json* c = get(node, "cipher");
        if (isText(c)) {
            // Works on a copy because the node must stay unchanged; "AES-128-GCM" is accepted for
            // vmess while ssReason() would refuse it.
            std::string cipher(textOf(*c));
            std::transform(cipher.begin(), cipher.end(), cipher.begin(), lowerAscii);
            if (!among(vmessCiphers, cipher))
                return "vmess-unknown-cipher";
        }
    }
    if (type == "vless") {
        const Json* flow = get(node, "flow");
        // "xtls-rprx-vision" is 16 characters long, and only those are compared.
        // "xtls-rprx-vision-udp443" therefore passes, "xtls-rprx-direct" is refused, and a shorter
        // flow is not judged.
        if (isText(flow) && textOf(*flow).size() >= 16 && textOf(*flow).substr(0, 16) != "xtls-rprx-vision")
            return "vless-unsupported-flow";
    }
    if (type == "hysteria2") {
        const Json* obfs = get(node, "obfs");
        if (isText(obfs) && !textOf(*obfs).empty()) {
            const Json* password = get(node, "obfs-password");
            // The password is checked before the obfs name, so an unknown obfs without a password
            // is reported as a missing password.
            if (!password || isEmptyText(password))
                return "hy2-missing-obfs-password";
            if (textOf(*obfs) != "salamander" && textOf(*obfs) != "gecko")
                return "hy2-unknown-obfs";
        }
    }
    if (hasKey(node, "ws-opts")) {
        const Json* ws = get(node, "ws-opts");
        const Json* headers = ws && ws->is_object() ? get(*ws, "headers") : nullptr;
        if (headers && headers->is_object())
            for (const auto& [k, v] : headers->get_ref<const Json::object_t&>())
                if (!v.is_string())
                    return "ws-header-not-string";
    }
    return realityReason(node, type);
}

namespace {

/// Integer reading of a port's text form: optional sign, surrounding white
/// space and "0x" for hexadecimal.
std::optional<long long> tryParseInt(std::string text)
{
    // Unlike goParseInt(), surrounding white space is dropped and a leading zero has no meaning: "
    // 0443 " reads as 443, not as octal 291.
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
    bool negative = false;
    std::string_view t(text);
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays in base 10 and fails at the "x".
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty())
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    if (error != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return negative ? -value : value;
}

// Stricter than hasKey(): null and empty text count as missing credentials, while other kinds of
// value count as present.
bool presentValue(const Json* v)
{
    return v && !v->is_null() && !(v->is_string() && v->get_ref<const Json::string_t&>().empty());
}

} // namespace

// Stricter than coreRejectReason(), which it asks last. Name, server and port must be there under
// their exact spelling for every type, so a type such as "direct" needs them here too, and the
// port must be a number in 1 to 65535.
bool ProxyChainInjector::isUsableNode(const Json& node, bool requireKnownType)
{
    if (!node.is_object())
        return false;
    const Json* name = exact(node, "name");
    const Json* server = exact(node, "server");
    const Json* portValue = exact(node, "port");
    if (!name || name->is_null() || !server || server->is_null() || !portValue || portValue->is_null())
        return false;
    const auto port = tryParseInt(textForm(*portValue));
    if (!port || *port <= 0 || *port >= 65536)
        return false;
    const Json* typeValue = exact(node, "type");
    // An absent type becomes the text "null", which is not in knownTypes. If known types are not
    // required, coreRejectReason() still refuses the node for its missing type.
    const std::string type = typeValue && !typeValue->is_null() ? textForm(*typeValue) : std::string("null");
    if (requireKnownType && !among(knownTypes, type))
        return false;
    // Credentials that must hold a value, not merely exist. Types without an entry have no such
    // demand here.
    static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> credentialKeys {
        { "ss", { "cipher", "password" } },
        { "vmess", { "uuid" } },
        { "vless", { "uuid" } },
        { "trojan", { "password" } },
        { "hysteria2", { "password" } },
        { "tuic", { "uuid" } },
        { "wireguard", { "private-key", "public-key", "ip" } },
    };
    for (const auto& [keyType, keys] : credentialKeys)
        if (keyType == type)
            for (const auto key : keys)
                if (!presentValue(exact(node, key)))
                    return false;
    return !coreRejectReason(node);
}

namespace {

/// "^name$" with the characters that mean something in a pattern escaped.
/// The core splits a filter at backticks into several patterns, so a
/// backtick in the name is written as its code (\x60), which keeps the
/// pattern whole and still matches the name.
std::string exactPattern(const std::string& name)
{
    // The anchors make the pattern match the full name only. A node called "a.b`c" gives
    // ^a\.b\x60c$, which does not match "axb`c" or a longer name.
    std::string pattern = "^";
    for (const char c : name) {
        if (c == '`') {
            pattern += "\\x60";
            continue;
        }
        if (std::string_view(".*+?^${}()|[]\\/").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += '$';
    return pattern;
}

} // namespace

// Adds the node's exact pattern to the filter of a group that gathers all proxies, so that the
// group does not pick the node up. Groups without a true include-all flag are left alone, and a
// second call with the same name changes nothing.
void ProxyChainInjector::excludeFromIncludeAll(Json& group, const std::string& name)
{
    if (!group.is_object())
        return;
    auto isTrue = [&](const char* key) {
        const auto it = group.find(key);
        return it != group.end() && it->is_boolean() && it->get<bool>();
    };
    if (!isTrue("include-all") && !isTrue("include-all-proxies"))
        return;
    const std::string pattern = exactPattern(name);
    const auto it = group.find("exclude-filter");
    const std::string current = it == group.end() || it->is_null() ? std::string() : textForm(*it);
    // A view into current, which must stay alive and unchanged until the loop is done.
    std::string_view rest = current;
    // Compares the pattern with each backtick-separated piece as a whole, so "^A$" is not mistaken
    // for a part of "^A$|^B$". The loop ends by returning on a match or by breaking at the last
    // piece.
    while (!rest.empty() || !current.empty()) {
        const auto tick = rest.find('`');
        if (rest.substr(0, tick) == pattern)
            return;
        if (tick == std::string_view::npos)
            break;
        rest.remove_prefix(tick + 1);
    }
    // With a filter of "^HK$" and a node "X" the result is "^HK$`^X$". An empty filter is replaced
    // outright, since a leading backtick would create an empty pattern.
    group["exclude-filter"] = current.empty() ? pattern : current + '`' + pattern;
}

namespace {

QString customBadge()
{
    // The lookup result is discarded if it is empty or merely the key's own name, which would
    // otherwise show up inside node names.
    const QString text = appLocalizations().text(msg::customBadge);
    if (text.isEmpty() || text == msg::customBadge.name())
        return QStringLiteral("自建");
    return text;
}

/// The "name" of a map as text; nothing when absent or null.
std::optional<QString> nameOf(const Json& map)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find("name");
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return QString::fromStdString(textForm(*it));
}

// Wider than isEntryGroupName(): any text after the prefix counts. apply() uses it to recognise
// the groups it rebuilds or must leave untouched.
bool startsWithEntryGroupPrefix(const std::optional<QString>& name)
{
    return name && name->startsWith(ProxyChainInjector::entryGroupPrefix());
}

/// Whether the name is the hidden entry group's of some chain index: the
/// prefix alone, or the prefix, a space and a number from 2 on.
bool isEntryGroupName(const QString& name)
{
    const QString& prefix = ProxyChainInjector::entryGroupPrefix();
    if (name == prefix)
        return true;
    if (!name.startsWith(prefix + QLatin1Char(' ')))
        return false;
    // The number starts after the prefix and one space. A leading zero is refused because
    // entryGroupName() writes plain decimal numbers.
    const QStringView number = QStringView(name).mid(prefix.size() + 1);
    if (number.isEmpty() || number.front() == QLatin1Char('0')
        || !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    return true;
}

} // namespace

// Boils the outcomes down to one: the first failure in chain order wins, even after chains that
// were built. Without a failure it is built if at least one chain was, and notActive otherwise,
// also for an empty list.
ProxyChainBuild ProxyChainApplyResult::summary() const
{
    bool anyBuilt = false;
    for (const ProxyChainBuild build : builds) {
        if (build == ProxyChainBuild::built)
            anyBuilt = true;
        else if (build != ProxyChainBuild::notActive)
            return build;
    }
    return anyBuilt ? ProxyChainBuild::built : ProxyChainBuild::notActive;
}

// The starting content of the taken names in apply(), so that neither a chain nor an own node ends
// up with one of these. A chain may still name one of them as its entry.
const QSet<QString>& ProxyChainInjector::reservedNames()
{
    static const QSet<QString> names { QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                       QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                       QStringLiteral("PASS-RULE"),   QStringLiteral("COMPATIBLE"),
                                       QStringLiteral("GLOBAL") };
    return names;
}

const QString& ProxyChainInjector::chainPrefix()
{
    static const QString prefix = QStringLiteral("🔗 ");
    return prefix;
}

const QString& ProxyChainInjector::entryGroupPrefix()
{
    static const QString prefix = QStringLiteral("🔗 链式入口");
    return prefix;
}

// The index counts from 0 while the name counts from 1 and leaves out the first number: index 0 is
// the bare prefix, index 1 ends in " 2". isEntryGroupName() must recognise whatever is produced
// here.
QString ProxyChainInjector::entryGroupName(qsizetype index)
{
    return index == 0 ? entryGroupPrefix() : entryGroupPrefix() + QLatin1Char(' ') + QString::number(index + 1);
}

QString ProxyChainInjector::chainName()
{
    return chainPrefix() + ProxyChainData::defaultLabel();
}

// Turns a label into a one-line name. Line breaks and backticks become spaces, the latter because
// filters are split at them, and a label with nothing left falls back to the default name.
QString ProxyChainInjector::chainNameFor(const std::optional<QString>& label)
{
    QString text = label.value_or(QString());
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('`'))
            c = QLatin1Char(' ');
    text = text.trimmed();
    if (text.isEmpty())
        return chainName();
    const QList<uint> codePoints = text.toUcs4();
    // The limit counts code points rather than UTF-16 units, so the cut cannot split the surrogate
    // pair of an emoji.
    if (codePoints.size() > kMaxLabelCodePoints)
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kMaxLabelCodePoints);
    const QString name = chainPrefix() + text;
    // A label that begins like the entry group's name would fail isChainName() and be treated as a
    // hidden group, so it gets the default name.
    return name.startsWith(entryGroupPrefix()) ? chainName() : name;
}

// Returns one name per label in the same order, which lets apply() index names by chain. Two
// labels "A" give "🔗 A" and "🔗 A 2"; a number that is already taken is skipped.
QStringList ProxyChainInjector::chainNamesFor(const QList<std::optional<QString>>& labels, const QSet<QString>& taken)
{
    QSet<QString> used = taken;
    QStringList names;
    for (const auto& label : labels) {
        const QString base = chainNameFor(label);
        QString name = base;
        for (int n = 2; used.contains(name); ++n)
            name = base + QLatin1Char(' ') + QString::number(n);
        used.insert(name);
        names.append(name);
    }
    return names;
}

// Both kinds of name share the link symbol, so the entry group prefix has to be ruled out
// explicitly.
bool ProxyChainInjector::isChainName(const QString& name)
{
    return name.startsWith(chainPrefix()) && !name.startsWith(entryGroupPrefix());
}

// Changes config in place and returns one outcome and one name per chain, plus the names given to
// the own nodes. It throws std::runtime_error if one of the document's lists has the wrong kind.
// Own nodes are added even when no chain is active.
ProxyChainApplyResult ProxyChainInjector::apply(Json& config, const QList<ChainInput>& chains, const Json& nodes)
{
    QList<ProxyChainBuild> outcomes(chains.size(), ProxyChainBuild::notActive);
    const bool anyNode = nodes.is_array() && !nodes.empty();
    const bool anyActive = std::any_of(chains.begin(), chains.end(), [](const ChainInput& c) { return c.active(); });
    if (!anyNode && !anyActive)
        return { outcomes, {}, {} };

    // Reads null as absent. The pointers obtained here lead into config, so nothing may be
    // inserted into it while they are in use.
    auto member = [&config](const char* key) -> const Json* {
        if (!config.is_object())
            return nullptr;
        const auto it = config.find(key);
        return it == config.end() || it->is_null() ? nullptr : &*it;
    };
    // All three kinds are checked before anything is moved, so an exception from here leaves
    // config untouched.
    const Json* documentProxies = member("proxies");
    if (documentProxies && !documentProxies->is_array())
        throw std::runtime_error("\"proxies\" is not a list");
    const Json* documentProviders = member("proxy-providers");
    if (documentProviders && !documentProviders->is_object())
        throw std::runtime_error("\"proxy-providers\" is not a map");
    const Json* documentGroups = member("proxy-groups");
    if (documentGroups && !documentGroups->is_array())
        throw std::runtime_error("\"proxy-groups\" is not a list");

    // 3, 4. The document's lists are moved out rather than copied: a
    // subscription holds thousands of nodes and every build passes here.
    Json proxies = Json::array();
    // Collects every name in use, from the document, the chains and the own nodes, in the order
    // they get to claim one. Whoever comes later gives way.
    QSet<QString> taken = reservedNames();
    // The first proxy of each name: the exit candidates.
    QHash<QString, size_t> firstProxy;
    if (documentProxies) {
        // The key exists, so the subscript inserts nothing and the pointers to the other members
        // stay valid. From here until step 14 config has no proxies of its own, and each exit in
        // between must put them back.
        Json source = std::move(config["proxies"]);
        for (Json& proxy : source) {
            if (!proxy.is_object())
                continue;
            if (const auto name = nameOf(proxy)) {
                taken.insert(*name);
                // An index instead of a pointer, because proxies keeps growing and may move its
                // elements. Entries that are not maps are dropped, so the index counts the kept
                // ones.
                if (!firstProxy.contains(*name))
                    firstProxy.insert(*name, proxies.size());
            }
            proxies.push_back(std::move(proxy));
        }
    }
    // Marks where the document's own proxies end; whatever is appended after this can be cut off
    // again if a later step fails.
    const size_t documentProxyCount = proxies.size();
    if (documentGroups)
        for (const Json& group : *documentGroups)
            if (const auto name = nameOf(group))
                taken.insert(*name);

    // 5
    QList<std::optional<QString>> labels;
    // Inactive chains are included to keep the positions in names equal to those in chains.
    for (const ChainInput& chain : chains)
        labels.append(chain.label);
    const QStringList names = chainNamesFor(labels, taken);
    for (const QString& name : names)
        taken.insert(name);

    // 6. An own node is renamed where its name is taken, and also where it
    // is a hidden entry group's: whichever chain gets that group later in
    // this run (or in a later one, with more chains) must not meet a node of
    // the same name.
    QHash<QString, QString> renamed;
    QStringList nodeNames;
    if (nodes.is_array()) {
        const QString badge = customBadge();
        const auto clashes = [&taken](const QString& name) { return taken.contains(name) || isEntryGroupName(name); };
        for (const Json& node : nodes) {
            const auto name = nameOf(node);
            // Nodes without a name or ones the core would refuse are left out silently; they do
            // not appear in the returned node names.
            if (!name || name->isEmpty() || !isUsableNode(node))
                continue;
            QString chosen = *name;
            if (clashes(chosen)) {
                // If the document already has "HK", the own node becomes "HK (badge)", then "HK
                // (badge 2)" and so on, until neither a taken name nor a hidden group's name is
                // hit.
                chosen = *name + QStringLiteral(" (") + badge + QLatin1Char(')');
                for (int n = 2; clashes(chosen); ++n)
                    chosen = *name + QStringLiteral(" (") + badge + QLatin1Char(' ') + QString::number(n)
                        + QLatin1Char(')');
            }
            Json copy = node;
            copy["name"] = chosen.toStdString();
            firstProxy.insert(chosen, proxies.size());
            proxies.push_back(std::move(copy));
            taken.insert(chosen);
            nodeNames.append(chosen);
            // Chains refer to nodes by their original name. This map leads them to the renamed own
            // node instead of the document's proxy that kept the name.
            if (chosen != *name)
                renamed.insert(*name, chosen);
        }
    }

    // 7
    QStringList providers;
    if (documentProviders)
        for (const auto& [key, value] : documentProviders->items())
            providers.append(QString::fromStdString(key));

    // 8
    Json groups = Json::array();
    QSet<QString> groupNames;
    if (documentGroups) {
        Json source = std::move(config["proxy-groups"]);
        for (Json& group : source) {
            if (!group.is_object())
                continue;
            const auto name = nameOf(group);
            if (name)
                groupNames.insert(*name);
            // Groups with the entry prefix are dropped, as the loop below creates the needed ones
            // afresh; keeping them could leave two groups of one name.
            if (!startsWithEntryGroupPrefix(name))
                groups.push_back(std::move(group));
        }
    }

    // 9, 10
    QSet<QString> known = taken;
    // Chain names are claimed but do not stand for an existing node, so a chain cannot use another
    // chain, or itself, as its entry.
    for (const QString& name : names)
        known.remove(name);

    // 11
    bool hiddenAppended = false;
    QStringList built;
    for (qsizetype j = 0; j < chains.size(); ++j) {
        const ChainInput& chain = chains[j];
        if (!chain.active())
            continue;
        const QString entry = renamed.value(*chain.entry, *chain.entry);
        const QString exit = renamed.value(*chain.exit, *chain.exit);
        QString dialer;
        bool hidden = false;
        // The entry exists in the document or among the own nodes, so the chain can dial it by
        // name without a helper group.
        if (known.contains(entry) || groupNames.contains(entry)) {
            dialer = entry;
        } else if (!providers.isEmpty()) {
            // The entry may live in a provider, whose nodes are not listed in config. A hidden
            // group over all providers, filtered to exactly that name, gives the chain something
            // to dial. It is named by the chain's position, so the third chain gets the number 3
            // even if no other needs a group.
            dialer = entryGroupName(j);
            Json group = Json::object();
            group["name"] = dialer.toStdString();
            group["type"] = "select";
            Json use = Json::array();
            for (const QString& provider : providers)
                use.push_back(provider.toStdString());
            group["use"] = std::move(use);
            group["filter"] = exactPattern(entry.toStdString());
            group["hidden"] = true;
            group["empty-fallback"] = "REJECT";
            groups.push_back(std::move(group));
            hiddenAppended = hidden = true;
        } else {
            outcomes[j] = ProxyChainBuild::entryMissing;
            continue;
        }
        const auto exitAt = firstProxy.constFind(exit);
        if (exitAt == firstProxy.constEnd()) {
            // An exit has to be copied, which takes its full definition. With providers present it
            // may be defined in one of them, so the outcome differs from a plain missing exit.
            outcomes[j] = providers.isEmpty() ? ProxyChainBuild::exitMissing : ProxyChainBuild::exitInProvider;
            if (hidden)
                groups.erase(groups.size() - 1);
            continue;
        }
        // A full copy, which leaves the exit node usable on its own and also stays valid when
        // push_back moves the array. Chain nodes are not entered in firstProxy, so they cannot
        // serve as another chain's exit.
        Json node = proxies[*exitAt];
        node["name"] = names[j].toStdString();
        node["dialer-proxy"] = dialer.toStdString();
        proxies.push_back(std::move(node));
        built.append(names[j]);
        outcomes[j] = ProxyChainBuild::built;
    }

    // 12
    if (hiddenAppended || (config.is_object() && config.contains("proxy-groups")))
        config["proxy-groups"] = std::move(groups);

    // 13
    if (!built.isEmpty() && config.is_object() && config.contains("proxy-groups")) {
        Json& written = config["proxy-groups"];
        bool mainFound = false;
        for (Json& group : written) {
            // The hidden entry groups are of type "select" too and would otherwise be taken for
            // the main group.
            if (startsWithEntryGroupPrefix(nameOf(group)))
                continue;
            const auto type = group.find("type");
            // The main group is the first "select" group in document order.
            const bool isMain = !mainFound && type != group.end() && type->is_string() && *type == "select";
            if (isMain) {
                mainFound = true;
                Json members = Json::array();
                if (const auto it = group.find("proxies"); it != group.end() && !it->is_null()) {
                    if (!it->is_array()) {
                        // The document keeps its own nodes, without ours.
                        proxies.erase(proxies.begin() + std::ptrdiff_t(documentProxyCount), proxies.end());
                        config["proxies"] = std::move(proxies);
                        throw std::runtime_error("the main group's \"proxies\" is not a list");
                    }
                    members = *it;
                }
                Json front = Json::array();
                // Built chains come first, in chain order, followed by the previous members
                // without those same names, so no chain is listed twice.
                for (const QString& name : built)
                    front.push_back(name.toStdString());
                for (const Json& m : members)
                    if (!(m.is_string() && built.contains(QString::fromStdString(m.get_ref<const Json::string_t&>()))))
                        front.push_back(m);
                group["proxies"] = std::move(front);
            }
            // Applies to the main group as well: it lists the chains by name, and include-all
            // would gather them a second time.
            for (const QString& name : built)
                excludeFromIncludeAll(group, name.toStdString());
        }
    }

    // 14
    config["proxies"] = std::move(proxies);
    return { outcomes, names, nodeNames };
}

} // namespace kestivo
