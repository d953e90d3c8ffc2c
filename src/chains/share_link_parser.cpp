/*
 * Turns share links, one per line, into JSON proxy nodes for the core configuration. tryParse
 * trims a line and splits off the scheme, parseScheme picks the parser for it, and that parser
 * cuts the rest into user part, address, query and name and fills the node. VMess, VLESS and some
 * Trojan links also pass through applyTransport, which adds the network settings. Failures travel
 * as two exceptions: Unreadable ends as an empty result, while UnsupportedShareLink carries a
 * reason key that can be shown to the user. The helpers keep no state between links, so parse,
 * parseMany and firstUnsupported are thin layers over tryParse.
 */
#include "chains/share_link_parser.h"

#include "common/json_reader.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace kestivo {

namespace {

/// A link that cannot be read: no node and no reason.
struct Unreadable { };

// The placeholder is filled in last, for whichever text was chosen; texts without one ignore the
// detail. An unknown key becomes its own text, so a new reason still shows something before it is
// added here and in shareLinkReasonText.
QString messageFor(const QString& reason, const QString& detail)
{
    QString text;
    if (reason == QLatin1String("port"))
        text = QStringLiteral("端口 {0} 不对(应在 1~65535 之间)");
    else if (reason == QLatin1String("trojanTransport"))
        text = QStringLiteral(
            "Trojan 不支持传输类型 \"{0}\"(内核只支持 tcp / ws / httpupgrade / grpc,会被当成 tcp,永远连不上)");
    else if (reason == QLatin1String("transport"))
        text = QStringLiteral("不支持的传输类型 \"{0}\"(内核会把它当成 tcp,永远连不上)");
    else if (reason == QLatin1String("vmessXhttp"))
        text = QStringLiteral("VMess 不支持 xhttp 传输(内核只有 VLESS 支持)");
    else if (reason == QLatin1String("xhttpMode"))
        text = QStringLiteral("xhttp 模式 \"{0}\" 内核不支持");
    else if (reason == QLatin1String("vlessKcp"))
        text = QStringLiteral("VLESS 不支持 mKCP(kcp)传输(内核只有 VMess 支持 mKCP)");
    else if (reason == QLatin1String("kcpHeader"))
        text = QStringLiteral("mKCP 伪装类型 \"{0}\" 内核不支持");
    else if (reason == QLatin1String("tcpHeader"))
        text = QStringLiteral("tcp 伪装类型 \"{0}\" 内核不支持(只认 none / http)");
    else
        text = reason;
    return text.replace(QStringLiteral("{0}"), detail);
}

// For links that were understood but ask for something the core cannot do. Throw Unreadable
// instead where the text itself makes no sense, because then there is nothing useful to tell the
// user.
[[noreturn]] void refuse(const QString& reason, const QString& detail = {})
{
    throw UnsupportedShareLink(reason, detail);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

bool hasNonAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return true;
    return false;
}

// Answers -1 for anything that is no hexadecimal digit. looseInt also uses it for decimal text, by
// comparing the value with the base.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

/// Percent escapes decoded as UTF-8 ("+" as a space when plusIsSpace);
/// nothing for a character outside ASCII, a broken escape or bytes that are
/// no UTF-8.
std::optional<QString> percentDecoded(const QString& text, bool plusIsSpace)
{
    // This check also protects the byte loop below, where each character is narrowed to one char;
    // a character above 0x7F would lose bits there.
    if (hasNonAscii(text))
        return std::nullopt;
    if (!text.contains(QLatin1Char('%')) && !(plusIsSpace && text.contains(QLatin1Char('+'))))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%')) {
            // Both digits must exist: in "ab%4" the percent sign is at 2 and the size is 4, so 2 +
            // 2 reaches the end and the text is rejected.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // "%E4" gives 14 * 16 + 4 = 228, one byte of a UTF-8 sequence; bytes are collected
            // first because a character may span several escapes.
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (plusIsSpace && c == QLatin1Char('+')) {
            bytes.append(' ');
        } else {
            bytes.append(char(c.unicode()));
        }
    }
    // fromUtf8 never fails but puts U+FFFD in place of malformed input, so encoding back and
    // comparing finds it. "%FF" becomes U+FFFD, which encodes to EF BF BD and not to FF.
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

/// `_dec`: decoded, or the text as written when it does not decode.
QString dec(const QString& text)
{
    return percentDecoded(text, false).value_or(text);
}

// For places where undecodable text must fail the link, unlike dec, which keeps it as written.
QString strictDec(const QString& text)
{
    const auto decoded = percentDecoded(text, false);
    if (!decoded)
        throw Unreadable {};
    return *decoded;
}

/// URL-safe or standard base64, padding optional, read as UTF-8 (malformed
/// sequences replaced).
QString b64(const QString& input)
{
    QString text = input;
    text.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    text = text.trimmed();
    // Counts the characters ahead of the trailing "=" signs; the alphabet check covers just these,
    // so an "=" or a blank in the middle is refused.
    qsizetype data = text.size();
    while (data > 0 && text[data - 1] == QLatin1Char('='))
        --data;
    for (qsizetype i = 0; i < data; ++i) {
        const ushort u = text[i].unicode();
        const bool ok
            = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
        if (!ok)
            throw Unreadable {};
    }
    // One leftover character holds only 6 bits, less than a byte, so a remainder of 1 cannot be
    // base64. "YWI" has 3 data characters, is padded to "YWI=" and decodes to "ab".
    if (data % 4 == 1 || text.size() - data > 2)
        throw Unreadable {};
    while (text.size() % 4 != 0)
        text += QLatin1Char('=');
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw Unreadable {};
    return QString::fromUtf8(*result);
}

/// An integer as a port is written: optional sign, decimal digits (leading
/// zeros still decimal) or "0x" and hexadecimal digits; blanks around it.
std::optional<qint64> looseInt(const QString& input)
{
    QString text = input.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // The digits are checked by hand because toLongLong would accept a second sign, letting "+-5"
    // through. "-0x10" loses its sign and prefix, reads as 16 and comes back as -16.
    for (const QChar c : text) {
        const int v = hexValue(c);
        if (v < 0 || v >= base)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// Takes the wide integer on purpose: narrowed to int before the check, 4294967297 would turn into
// port 1.
int checkedPort(qint64 port)
{
    if (port < 1 || port > 65535)
        refuse(QStringLiteral("port"), QString::number(port));
    return int(port);
}

struct HostPort {
    QString host;
    int port = 0;
};

// Splits "host:port" and requires a port; an empty or non-numeric one makes the link unreadable,
// while a number out of range is refused with a reason. Trailing slashes are dropped first, so
// "h:443/" reads as port 443.
HostPort hostPort(const QString& input)
{
    QString text = input.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    QString host;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw Unreadable {};
        // For "[::1]:443" the bracket closes at 4, so the host is the 3 characters "::1"; the node
        // stores it without brackets.
        host = text.mid(1, close - 1);
        portText = text.mid(close + 1);
        if (portText.startsWith(QLatin1Char(':')))
            portText.remove(0, 1);
    } else {
        // The last colon is taken, so an IPv6 host without brackets still parses: "::1:443" gives
        // host "::1" and port 443.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            throw Unreadable {};
        host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    const auto port = looseInt(portText);
    if (!port)
        throw Unreadable {};
    return { host, checkedPort(*port) };
}

/// The text after the first "://", up to the first "#".
QString bare(const QString& link)
{
    // Relies on the link containing "://"; tryParse checks that before any parser runs.
    QString rest = link.mid(link.indexOf(QStringLiteral("://")) + 3);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    return hash < 0 ? rest : rest.left(hash);
}

// The name is everything after the first "#". It goes through the lenient dec, so a bad escape or
// raw Chinese text in it does not cost the user the node.
QString nameOf(const QString& link, const QString& fallback)
{
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return fallback;
    const QString name = dec(link.mid(hash + 1)).trimmed();
    return name.isEmpty() ? fallback : name;
}

// The parameters after the first "?", decoded with "+" as a space. A key without "=" gets an empty
// value, and given treats empty and absent alike. When a key is repeated, the last one wins.
class Query {
public:
    explicit Query(const QString& bareText)
    {
        const qsizetype mark = bareText.indexOf(QLatin1Char('?'));
        if (mark < 0)
            return;
        for (const QString& item : bareText.mid(mark + 1).split(QLatin1Char('&'))) {
            // Only the first "=" separates, so "path=/a?x=1" keeps "/a?x=1" as its value.
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const auto key = percentDecoded(eq < 0 ? item : item.left(eq), true);
            const auto value = percentDecoded(eq < 0 ? QString() : item.mid(eq + 1), true);
            // One broken escape fails the whole link, even in a parameter that no parser reads.
            if (!key || !value)
                throw Unreadable {};
            if (key->isEmpty())
                continue;
            m_values[*key] = *value;
        }
    }
    QString operator()(const QString& key) const { return m_values.value(key); }
    bool given(const QString& key) const { return !m_values.value(key).isEmpty(); }

private:
    QHash<QString, QString> m_values;
};

// The comparison is exact, so "True" or "yes" counts as false. "tls" and "reality" are accepted
// beside the usual spellings.
bool truthy(const QString& text)
{
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("tls")
        || text == QLatin1String("reality");
}

/// Where the user part of a link ends: the last "@" before the query, else
/// the last anywhere; a link without one cannot be read.
qsizetype userinfoEnd(const QString& bareText)
{
    const qsizetype mark = bareText.indexOf(QLatin1Char('?'));
    const qsizetype before
        = mark < 0 ? bareText.lastIndexOf(QLatin1Char('@')) : bareText.left(mark).lastIndexOf(QLatin1Char('@'));
    // Looking before the query first keeps an "@" inside a parameter from being taken: in
    // "id@h:443?path=/a@b" the user part ends at 2. In "p?q@h:443" nothing precedes the "?", so
    // the search over the whole text finds 3.
    const qsizetype at = before >= 0 ? before : bareText.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        throw Unreadable {};
    return at;
}

/// The address after the user part, up to the query.
QString addressAfter(const QString& bareText, qsizetype at)
{
    const QString rest = bareText.mid(at + 1);
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    return mark < 0 ? rest : rest.left(mark);
}

void addIfGiven(Json& map, const char* key, const QString& value)
{
    if (!value.isEmpty())
        map[key] = str(value);
}

/// Items of a comma-separated text, trimmed, empty ones dropped.
Json listOf(const QString& text)
{
    Json list = Json::array();
    for (const QString& item : text.split(QLatin1Char(',')))
        if (const QString t = item.trimmed(); !t.isEmpty())
            list.push_back(str(t));
    return list;
}

// Transport settings gathered from a link, whatever its format called them. The parsers fill it by
// position, so reordering or inserting a member means changing each of those initialisers.
struct Transport {
    QString network;
    QString host;
    QString path;
    QString serviceName;
    bool vless = false;
    QString headerType;
    QString mode;
};

// Writes the network and its options into the map. Names are matched exactly, so a caller that
// wants to accept other letter case must lower it first, as parseTrojan does. A refusal may leave
// the map half filled, which does no harm because the exception discards it.
void applyTransport(Json& map, const Transport& t)
{
    const QString& net = t.network;
    if (net == QLatin1String("tcp") || net == QLatin1String("raw")) {
        if (t.headerType.isEmpty() || t.headerType == QLatin1String("none")) {
            map["network"] = "tcp";
        } else if (t.headerType == QLatin1String("http")) {
            // Two similar names differ here: tcp with an http header becomes the core's "http"
            // network, while a link that names "http" as its transport ends up as "h2" further
            // down.
            map["network"] = "http";
            Json opts = Json::object();
            Json paths = listOf(t.path);
            // The path is a list here: "/a, /b" gives two entries, and a text with no usable item,
            // such as ",", falls back to "/".
            opts["path"] = paths.empty() ? Json::array({ "/" }) : paths;
            if (Json hosts = listOf(t.host); !hosts.empty())
                opts["headers"] = Json { { "Host", hosts } };
            map["http-opts"] = std::move(opts);
        } else {
            refuse(QStringLiteral("tcpHeader"), t.headerType);
        }
    } else if (net == QLatin1String("kcp") || net == QLatin1String("mkcp")) {
        if (t.vless)
            refuse(QStringLiteral("vlessKcp"));
        // Lowered only for the comparison and the output; a refusal quotes the header as the user
        // wrote it.
        const QString header = t.headerType.toLower();
        static const QStringList allowed {
            "none", "noop", "srtp", "utp", "wechat-video", "wechat", "dtls", "wireguard"
        };
        if (!header.isEmpty() && !allowed.contains(header))
            refuse(QStringLiteral("kcpHeader"), t.headerType);
        map["network"] = "kcp";
        Json opts = Json::object();
        // For mKCP the path field of the link carries the seed.
        addIfGiven(opts, "seed", t.path);
        // "none" and "noop" are accepted but not written, since both mean no disguise. If no seed
        // is given either, the options object is left out altogether.
        if (!header.isEmpty() && header != QLatin1String("none") && header != QLatin1String("noop"))
            opts["header"] = str(header);
        if (!opts.empty())
            map["mkcp-opts"] = std::move(opts);
    } else if (net == QLatin1String("ws") || net == QLatin1String("httpupgrade")) {
        map["network"] = "ws";
        Json opts = Json::object();
        opts["path"] = t.path.isEmpty() ? std::string("/") : str(t.path);
        if (!t.host.isEmpty())
            opts["headers"] = Json { { "Host", str(t.host) } };
        // httpupgrade is written as the ws network with this flag on, so path and host are handled
        // the same for both.
        if (net == QLatin1String("httpupgrade"))
            opts["v2ray-http-upgrade"] = true;
        map["ws-opts"] = std::move(opts);
    } else if (net == QLatin1String("grpc")) {
        map["network"] = "grpc";
        // The service name is written even when it is empty.
        map["grpc-opts"] = Json { { "grpc-service-name", str(t.serviceName) } };
    } else if (net == QLatin1String("h2") || net == QLatin1String("http")) {
        map["network"] = "h2";
        Json opts = Json::object();
        if (!t.host.isEmpty()) {
            // Hosts are trimmed but empty items stay, unlike in listOf; the path below is a single
            // string and not a list.
            Json hosts = Json::array();
            for (const QString& item : t.host.split(QLatin1Char(',')))
                hosts.push_back(str(item.trimmed()));
            opts["host"] = std::move(hosts);
        }
        opts["path"] = t.path.isEmpty() ? std::string("/") : str(t.path);
        map["h2-opts"] = std::move(opts);
    } else if (net == QLatin1String("xhttp") || net == QLatin1String("splithttp")) {
        // t.vless works in both directions: it opens xhttp here and closes mKCP above.
        if (!t.vless)
            refuse(QStringLiteral("vmessXhttp"));
        static const QStringList modes { "auto", "stream-one", "stream-up", "packet-up" };
        // An empty mode passes and is then left out by addIfGiven; any other value must match the
        // list exactly.
        if (!t.mode.isEmpty() && !modes.contains(t.mode))
            refuse(QStringLiteral("xhttpMode"), t.mode);
        map["network"] = "xhttp";
        Json opts = Json::object();
        opts["path"] = t.path.isEmpty() ? std::string("/") : str(t.path);
        addIfGiven(opts, "host", t.host);
        addIfGiven(opts, "mode", t.mode);
        map["xhttp-opts"] = std::move(opts);
    } else {
        refuse(QStringLiteral("transport"), net);
    }
}

Json base(const QString& name, const char* type, const HostPort& address)
{
    Json map = Json::object();
    map["name"] = str(name);
    map["type"] = type;
    map["server"] = str(address.host);
    map["port"] = address.port;
    return map;
}

// Accepts two forms: a user part before "@", either plain or in base64, or the whole
// "cipher:password@host:port" in base64 when there is no "@".
Json parseSs(const QString& link)
{
    const QString bareText = bare(link);
    QString user;
    QString addressText;
    const qsizetype at = bareText.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        // Percent escapes go first, because base64 padding may arrive as "%3D". A colon then shows
        // that the text is already plain; without one it is decoded, so "YTpi" becomes "a:b".
        user = bareText.left(at);
        if (user.contains(QLatin1Char('%')))
            user = strictDec(user);
        if (!user.contains(QLatin1Char(':')))
            user = b64(user);
        addressText = addressAfter(bareText, at);
        if (addressText.endsWith(QLatin1Char('/')))
            addressText.chop(1);
    } else {
        const QString decoded = b64(bareText);
        // The last "@" separates the address, so a password may itself contain one.
        const qsizetype decodedAt = decoded.lastIndexOf(QLatin1Char('@'));
        if (decodedAt < 0)
            throw Unreadable {};
        user = decoded.left(decodedAt);
        addressText = decoded.mid(decodedAt + 1);
    }
    // Split at the first colon: "a:b:c" gives cipher "a" and password "b:c".
    const qsizetype colon = user.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw Unreadable {};
    const HostPort address = hostPort(addressText);
    const Query q(bareText);

    Json map = base(nameOf(link, QStringLiteral("SS ") + address.host), "ss", address);
    map["cipher"] = str(user.left(colon));
    map["password"] = str(user.mid(colon + 1));
    map["udp"] = true;
    if (q.given(QStringLiteral("plugin"))) {
        // The first item names the plugin and the rest are its options.
        // "obfs-local;obfs=http;obfs-host=h" becomes plugin "obfs" with mode "http" and host "h".
        const QStringList items = q(QStringLiteral("plugin")).split(QLatin1Char(';'));
        QString plugin = items.first();
        plugin.remove(QStringLiteral("-local"));
        map["plugin"] = str(plugin);
        Json opts = Json::object();
        for (qsizetype i = 1; i < items.size(); ++i) {
            const QString& item = items[i];
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            // An item starting with "=" has no key and is skipped; of the items without a value,
            // only "tls" has a meaning here.
            if (eq > 0) {
                QString key = item.left(eq);
                if (key == QLatin1String("obfs"))
                    key = QStringLiteral("mode");
                else if (key == QLatin1String("obfs-host"))
                    key = QStringLiteral("host");
                opts[str(key)] = str(item.mid(eq + 1));
            } else if (item.trimmed() == QLatin1String("tls")) {
                opts["tls"] = true;
            }
        }
        if (plugin == QLatin1String("v2ray-plugin")) {
            // Fills in the mode when the link left it out or gave it empty; a stated mode is kept.
            const auto mode = opts.find("mode");
            if (mode == opts.end() || (mode->is_string() && mode->get_ref<const Json::string_t&>().empty()))
                opts["mode"] = "websocket";
        }
        if (!opts.empty())
            map["plugin-opts"] = std::move(opts);
    }
    return map;
}

/// A JSON field as text: empty for absent or null, numbers and truth values
/// in their usual form.
QString field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const Json::string_t&>());
    // dump turns the number 443 into "443" and true into "true", so callers can treat quoted and
    // unquoted values alike.
    return QString::fromStdString(it->dump());
}

bool fieldTrue(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The link body is a base64 JSON object and not a URL with a query, so the settings come from its
// fields. Bad base64, bad JSON or a top level that is no object makes the link unreadable.
Json parseVmess(const QString& link)
{
    const QString decoded = b64(bare(link));
    const std::string text = decoded.toStdString();
    const auto object = readJsonOrNothing(text);
    if (!object || !object->is_object())
        throw Unreadable {};
    const Json& o = *object;
    const QString ps = field(o, "ps");
    const QString add = field(o, "add");
    // A missing or non-numeric port falls back to 443, but a readable one out of range, such as 0,
    // is refused by checkedPort below.
    const qint64 port = looseInt(field(o, "port")).value_or(443);
    Json map = Json::object();
    map["name"] = str(ps.isEmpty() ? QStringLiteral("VMess ") + add : ps);
    map["type"] = "vmess";
    map["server"] = str(add);
    map["port"] = checkedPort(port);
    map["uuid"] = str(field(o, "id"));
    map["alterId"] = looseInt(field(o, "aid")).value_or(0);
    const QString scy = field(o, "scy");
    map["cipher"] = scy.isEmpty() ? std::string("auto") : str(scy);
    map["udp"] = true;
    const QString tls = field(o, "tls");
    // The boolean needs its own test: field would return "true" for it, which matches neither of
    // the two names.
    const bool tlsOn = fieldTrue(o, "tls") || tls == QLatin1String("tls") || tls == QLatin1String("reality");
    const QString host = field(o, "host");
    if (tlsOn) {
        map["tls"] = true;
        const QString sni = field(o, "sni");
        // The server name falls back to the transport host; if both are empty, the key is not
        // written.
        addIfGiven(map, "servername", sni.isEmpty() ? host : sni);
    }
    if (fieldTrue(o, "allowInsecure") || truthy(field(o, "allowInsecure")) || fieldTrue(o, "insecure")
        || truthy(field(o, "insecure")))
        map["skip-cert-verify"] = true;
    const QString net = field(o, "net");
    const QString path = field(o, "path");
    // The path is passed twice, the second time as the gRPC service name, because this format has
    // one field for both. Only the grpc branch reads the second.
    applyTransport(map,
                   Transport { net.isEmpty() ? QStringLiteral("tcp") : net, host, path, path, false, field(o, "type"),
                               QString() });
    return map;
}

Json parseVless(const QString& link)
{
    const QString bareText = bare(link);
    const qsizetype at = userinfoEnd(bareText);
    const HostPort address = hostPort(addressAfter(bareText, at));
    const Query q(bareText);
    const QString security = q(QStringLiteral("security"));
    // Only these two values switch TLS on; with any other the sni parameter is ignored.
    const bool tlsOn = security == QLatin1String("tls") || security == QLatin1String("reality");
    const QString network = q.given(QStringLiteral("type")) ? q(QStringLiteral("type")) : QStringLiteral("tcp");
    QString fingerprint = q(QStringLiteral("fp"));
    // A reality link with a public key needs a browser fingerprint, so an absent one or "none" is
    // replaced. In other cases the given value, even "none", is written unchanged.
    if (security == QLatin1String("reality") && q.given(QStringLiteral("pbk"))
        && (fingerprint.isEmpty() || fingerprint == QLatin1String("none")))
        fingerprint = QStringLiteral("chrome");

    Json map = base(nameOf(link, QStringLiteral("VLESS ") + address.host), "vless", address);
    map["uuid"] = str(bareText.left(at));
    map["udp"] = true;
    addIfGiven(map, "flow", q(QStringLiteral("flow")));
    if (tlsOn) {
        map["tls"] = true;
        addIfGiven(map, "servername", q(QStringLiteral("sni")));
    }
    addIfGiven(map, "client-fingerprint", fingerprint);
    if (truthy(q(QStringLiteral("allowInsecure"))) || truthy(q(QStringLiteral("insecure"))))
        map["skip-cert-verify"] = true;
    if (security == QLatin1String("reality")) {
        Json reality = Json::object();
        addIfGiven(reality, "public-key", q(QStringLiteral("pbk")));
        addIfGiven(reality, "short-id", q(QStringLiteral("sid")));
        map["reality-opts"] = std::move(reality);
    }
    // The true marks the node as VLESS, which allows xhttp and refuses mKCP.
    applyTransport(map,
                   Transport { network, q(QStringLiteral("host")), q(QStringLiteral("path")),
                               q(QStringLiteral("serviceName")), true, q(QStringLiteral("headerType")),
                               q(QStringLiteral("mode")) });
    return map;
}

Json parseTrojan(const QString& link)
{
    const QString bareText = bare(link);
    const qsizetype at = userinfoEnd(bareText);
    const HostPort address = hostPort(addressAfter(bareText, at));
    const Query q(bareText);
    Json map = base(nameOf(link, QStringLiteral("Trojan ") + address.host), "trojan", address);
    // dec is used so that a password with a stray "%" is kept as written rather than failing the
    // link.
    map["password"] = str(dec(bareText.left(at)));
    map["udp"] = true;
    // sni takes precedence; peer is read only when sni is absent or empty.
    addIfGiven(map, "sni", q.given(QStringLiteral("sni")) ? q(QStringLiteral("sni")) : q(QStringLiteral("peer")));
    if (truthy(q(QStringLiteral("allowInsecure"))) || truthy(q(QStringLiteral("insecure"))))
        map["skip-cert-verify"] = true;
    const QString network
        = q.given(QStringLiteral("type")) ? q(QStringLiteral("type")).toLower() : QStringLiteral("tcp");
    // Plain tcp returns without writing a network key at all.
    if (network == QLatin1String("tcp") || network == QLatin1String("raw"))
        return map;
    // This list must stay in front of applyTransport, which would also accept names such as h2 or
    // kcp for a node that is not VLESS.
    if (network == QLatin1String("ws") || network == QLatin1String("httpupgrade") || network == QLatin1String("grpc")) {
        applyTransport(map,
                       Transport { network, q(QStringLiteral("host")), q(QStringLiteral("path")),
                                   q(QStringLiteral("serviceName")), false, QString(), QString() });
        return map;
    }
    refuse(QStringLiteral("trojanTransport"), network);
}

/// The first number of a port list; a run too large for an integer is 0.
qint64 firstNumber(const QString& runText)
{
    // The 0 for an oversized run is deliberate: checkedPort refuses it, so "99999999999" ends as a
    // port error and not as an unreadable link.
    bool ok = false;
    const qint64 value = runText.toLongLong(&ok);
    return ok && value <= std::numeric_limits<int>::max() ? value : 0;
}

// Unlike the other parsers it allows a port list, such as "h:443,5000-6000". Such an address is
// taken apart here; a single port goes through hostPort as usual.
Json parseHysteria2(const QString& link)
{
    const QString bareText = bare(link);
    const qsizetype at = userinfoEnd(bareText);
    QString addressText = addressAfter(bareText, at).trimmed();
    while (addressText.endsWith(QLatin1Char('/')))
        addressText.chop(1);
    qsizetype separator = -1;
    if (addressText.startsWith(QLatin1Char('['))) {
        const qsizetype close = addressText.indexOf(QLatin1Char(']'));
        // A bracketed host counts only with a colon right after "]": in "[::1]:443" the bracket
        // closes at 4 and the separator is 5. Otherwise it stays -1 and hostPort decides.
        if (close >= 0 && close + 1 < addressText.size() && addressText[close + 1] == QLatin1Char(':'))
            separator = close + 1;
    } else {
        separator = addressText.lastIndexOf(QLatin1Char(':'));
    }
    HostPort address;
    QString portList;
    // Needs at least one comma or hyphen between numbers, so "443" alone does not match and takes
    // the other branch.
    static const QRegularExpression listForm(QStringLiteral("^\\d+([,-]\\d+)+$"));
    if (separator > 0 && listForm.match(addressText.mid(separator + 1)).hasMatch()) {
        QString host = addressText.left(separator);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        portList = addressText.mid(separator + 1);
        static const QRegularExpression run(QStringLiteral("\\d+"));
        std::optional<qint64> first;
        // Every number is range-checked, ends of ranges included. The first becomes the node's
        // port and the full text goes into "ports": "443,5000-6000" gives port 443. The pattern
        // guarantees at least two numbers, so first is set when it is read below.
        for (auto it = run.globalMatch(portList); it.hasNext();) {
            const qint64 number = firstNumber(it.next().captured());
            checkedPort(number);
            if (!first)
                first = number;
        }
        address = HostPort { host, int(*first) };
    } else {
        address = hostPort(addressText);
    }
    const Query q(bareText);
    Json map = base(nameOf(link, QStringLiteral("Hysteria2 ") + address.host), "hysteria2", address);
    if (!portList.isEmpty())
        map["ports"] = str(portList);
    map["password"] = str(dec(bareText.left(at)));
    // These parameters have the same name in the link and in the node, so one loop copies them.
    for (const char* key : { "sni", "obfs", "obfs-password", "up", "down" })
        addIfGiven(map, key, q(QString::fromLatin1(key)));
    if (truthy(q(QStringLiteral("insecure"))))
        map["skip-cert-verify"] = true;
    return map;
}

Json parseTuic(const QString& link)
{
    const QString bareText = bare(link);
    const qsizetype at = userinfoEnd(bareText);
    const QString user = bareText.left(at);
    const HostPort address = hostPort(addressAfter(bareText, at));
    const Query q(bareText);
    const qsizetype colon = user.indexOf(QLatin1Char(':'));
    Json map = base(nameOf(link, QStringLiteral("TUIC ") + address.host), "tuic", address);
    // Without a colon the whole user part is the uuid and the password is written as an empty
    // string.
    map["uuid"] = str(colon < 0 ? user : user.left(colon));
    map["password"] = colon < 0 ? std::string() : str(dec(user.mid(colon + 1)));
    map["udp"] = true;
    addIfGiven(map, "sni", q(QStringLiteral("sni")));
    addIfGiven(map, "congestion-controller", q(QStringLiteral("congestion_control")));
    addIfGiven(map, "udp-relay-mode", q(QStringLiteral("udp_relay_mode")));
    if (q.given(QStringLiteral("alpn"))) {
        Json alpn = Json::array();
        for (const QString& item : q(QStringLiteral("alpn")).split(QLatin1Char(',')))
            alpn.push_back(str(item));
        map["alpn"] = std::move(alpn);
    }
    // The flag is accepted under three spellings; any one of them is enough.
    if (truthy(q(QStringLiteral("allow_insecure"))) || truthy(q(QStringLiteral("allowInsecure")))
        || truthy(q(QStringLiteral("insecure"))))
        map["skip-cert-verify"] = true;
    return map;
}

// Serves socks and http links, with or without TLS. The address must have a port, as no default is
// filled in, and since hostPort strips only trailing slashes, "h:80/x" is unreadable; ordinary web
// addresses therefore rarely become nodes.
Json parseSocksOrHttp(const QString& link, bool socks, bool tls)
{
    QString text = bare(link);
    // The query is cut off unread, so a broken escape in it does not fail the link.
    if (const qsizetype mark = text.indexOf(QLatin1Char('?')); mark >= 0)
        text = text.left(mark);
    std::optional<QString> username;
    std::optional<QString> password;
    QString addressText = text;
    if (const qsizetype at = text.lastIndexOf(QLatin1Char('@')); at >= 0) {
        QString user = text.left(at);
        addressText = text.mid(at + 1);
        // Without a colon the user part may be base64 of "user:password" or just a name, so
        // decoding is only a trial. "YTpi" becomes "a:b", while "guest" has 5 characters, a
        // remainder of 1, and stays a name because Unreadable is swallowed here.
        if (!user.contains(QLatin1Char(':'))) {
            try {
                const QString decoded = b64(user);
                if (decoded.contains(QLatin1Char(':')))
                    user = decoded;
            } catch (const Unreadable&) { }
        }
        // The optionals keep empty apart from absent: "u:@h:80" writes an empty password, "u@h:80"
        // writes none, and "@h:80" writes neither key.
        if (const qsizetype colon = user.indexOf(QLatin1Char(':')); colon >= 0) {
            username = dec(user.left(colon));
            password = dec(user.mid(colon + 1));
        } else if (!user.isEmpty()) {
            username = dec(user);
        }
    }
    const HostPort address = hostPort(addressText);
    Json map = base(nameOf(link, (socks ? QStringLiteral("SOCKS5 ") : QStringLiteral("HTTP ")) + address.host),
                    socks ? "socks5" : "http", address);
    if (socks)
        map["udp"] = true;
    if (tls)
        map["tls"] = true;
    if (username)
        map["username"] = str(*username);
    if (password)
        map["password"] = str(*password);
    return map;
}

// Expects the scheme in lower case, as tryParse passes it. An unknown scheme gives no node and no
// reason, the same outcome as an unreadable link.
std::optional<Json> parseScheme(const QString& scheme, const QString& link)
{
    if (scheme == QLatin1String("ss"))
        return parseSs(link);
    if (scheme == QLatin1String("vmess"))
        return parseVmess(link);
    if (scheme == QLatin1String("vless"))
        return parseVless(link);
    if (scheme == QLatin1String("trojan"))
        return parseTrojan(link);
    if (scheme == QLatin1String("hysteria2") || scheme == QLatin1String("hy2"))
        return parseHysteria2(link);
    if (scheme == QLatin1String("tuic"))
        return parseTuic(link);
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks"))
        return parseSocksOrHttp(link, true, false);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return parseSocksOrHttp(link, false, scheme == QLatin1String("https"));
    return std::nullopt;
}

QStringList linesOf(const QString& text)
{
    // A run of line breaks counts as one, so Windows line ends and blank lines produce no extra
    // entries.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QStringList lines;
    for (const QString& piece : text.split(breaks))
        if (const QString line = piece.trimmed(); !line.isEmpty())
            lines.append(line);
    return lines;
}

} // namespace

// Both strings are copied and not moved, since messageFor reads them within the same argument list
// and the order of evaluation is not fixed.
UnsupportedShareLink::UnsupportedShareLink(QString reasonKey, QString offending)
    : UnsupportedShareLink(reasonKey, offending, messageFor(reasonKey, offending))
{ }

// m_what is built from the member because text has already been moved from. Members are
// initialised in declaration order, so message has to stay declared ahead of m_what.
UnsupportedShareLink::UnsupportedShareLink(QString reasonKey, QString offending, QString text)
    : message(std::move(text))
    , reason(std::move(reasonKey))
    , detail(std::move(offending))
    , m_what(message.toStdString())
{ }

// Never lets a parser's exception out: the result holds a node, a reason, or neither.
ShareLinkResult ShareLinkParser::tryParse(const QString& input)
{
    const QString line = input.trimmed();
    const qsizetype separator = line.indexOf(QStringLiteral("://"));
    if (line.isEmpty() || separator < 0)
        return {};
    try {
        return { parseScheme(line.left(separator).toLower(), line), std::nullopt };
    } catch (const UnsupportedShareLink& unsupported) {
        return { std::nullopt, unsupported };
    } catch (...) {
        return {};
    }
}

std::optional<Json> ShareLinkParser::parse(const QString& line)
{
    return tryParse(line).node;
}

// Lines that yield no node are skipped silently, and the others keep their order, duplicates
// included. Callers that want to explain a gap ask firstUnsupported about the same text.
QList<Json> ShareLinkParser::parseMany(const QString& text)
{
    QList<Json> nodes;
    for (const QString& line : linesOf(text))
        if (auto node = parse(line))
            nodes.append(std::move(*node));
    return nodes;
}

// Stops at the first refused line; unreadable lines do not count, as they carry no reason.
std::optional<UnsupportedShareLink> ShareLinkParser::firstUnsupported(const QString& text)
{
    for (const QString& line : linesOf(text))
        if (auto result = tryParse(line); result.unsupported)
            return result.unsupported;
    return std::nullopt;
}

// Turns the reason key into text in the user's language. The keys must match those passed to
// refuse; one not listed here falls back to the message stored in the exception.
QString shareLinkReasonText(const UnsupportedShareLink& u)
{
    const AppLocalizations& l = appLocalizations();
    const QString& r = u.reason;
    if (r == QLatin1String("port"))
        return l.slPortOutOfRange(u.detail);
    if (r == QLatin1String("trojanTransport"))
        return l.slTrojanTransportUnsupported(u.detail);
    if (r == QLatin1String("transport"))
        return l.slTransportUnsupported(u.detail);
    if (r == QLatin1String("vmessXhttp"))
        return l.text(msg::slVmessNoXhttp);
    if (r == QLatin1String("xhttpMode"))
        return l.slXhttpModeUnsupported(u.detail);
    if (r == QLatin1String("vlessKcp"))
        return l.text(msg::slVlessNoKcp);
    if (r == QLatin1String("kcpHeader"))
        return l.slKcpHeaderUnsupported(u.detail);
    if (r == QLatin1String("tcpHeader"))
        return l.slTcpHeaderUnsupported(u.detail);
    return u.message;
}

} // namespace kestivo
