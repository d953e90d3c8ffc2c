/*
 * Turns the bytes of a YAML configuration into a JSON tree and refuses, with a ConfigError, a tree
 * whose parts don't fit together. The text passes a UTF-8 check, may have characters libyaml
 * rejects swapped for private-use ones, and is then parsed as events from which a stack of open
 * maps and lists builds the tree. ConfigDocument::parse wraps this: in the upstream dialect
 * UpstreamCore sees the raw text before parsing and the tree after it, and the document's own
 * check() comes last in both dialects. That check collects proxy, provider and group names first,
 * because group members, rules and listeners refer to them by name. The accessors read the stored
 * tree on each call and fill in defaults.
 */
#include "config_document.h"

#include "core_log.h"
#include "upstream_core.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <QScopeGuard>

#include <yaml.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace kestivo::zuvicore {

namespace {

// Every text of the document must be UTF-8: the controller's JSON replies
// could not carry anything else.
const std::string& checkedText(const std::string& text)
{
    // Stateless makes a sequence cut off at the end of the text an error too, instead of state
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the text is only read when it becomes a QString.
    const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    // The flag is meaningful only here, after the conversion to QString above has run the decoder
    // over the text.
    if (decoder.hasError())
        throw ConfigError(QStringLiteral("Parse config error: yaml: invalid UTF-8 in the document"));
    return text;
}

Json scalarToJson(const std::string& value, bool quoted)
{
    // The check comes before the quoted shortcut, so that quoted text is held to UTF-8 as well.
    const std::string& text = checkedText(value);
    // Quoted scalars are always text.
    if (quoted)
        return text;
    // An empty plain scalar, as in "key:" with nothing after it, is null, while a quoted empty one
    // has already been returned as text.
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    // Base 10 is fixed, so a leading zero does not mean octal: 010 becomes 10. A number too large
    // for 64 bits fails here and can still become a real below.
    const QString q = QString::fromStdString(text);
    bool ok = false;
    const qlonglong integer = q.toLongLong(&ok, 10);
    if (ok)
        return static_cast<qint64>(integer);
    // The prefix is cut off before the conversion: 0x1F is read as 1F in base 16 and gives 31. A
    // bare 0x fails and goes on as text.
    if (q.startsWith(QLatin1String("0x"))) {
        const qlonglong hex = q.mid(2).toLongLong(&ok, 16);
        if (ok)
            return static_cast<qint64>(hex);
    }
    const double real = q.toDouble(&ok);
    if (ok && !q.contains(QLatin1Char(':')))
        return real;
    return text;
}

// Being noreturn, it lets callers use what they have just tested, such as an iterator that is not
// end(), without an else branch.
[[noreturn]] void yamlError(const QString& what)
{
    throw ConfigError(QStringLiteral("Parse config error: yaml: ") + what);
}

/// libyaml refuses raw control characters (C0 but tab and line breaks, DEL,
/// C1, U+FFFE, U+FFFF) anywhere in the text and breaks lines at NEL, U+2028
/// and U+2029; the stand-in's own mode takes them as text (the upstream mode
/// refuses them before reading). They are read as stand-ins from a
/// private-use block the text does not use and put back in every scalar.
class ControlStandIns {
public:
    /// The text to parse: `utf8` itself when it holds no such character.
    std::string_view prepare(std::string_view utf8)
    {
        // With nothing to replace, m_base stays 0, which later makes restore() leave scalars
        // alone.
        if (!holdsRefused(utf8))
            return utf8;
        std::array<bool, 256> used {};
        forEachPoint(utf8, [&](char32_t cp, size_t, size_t) {
            if (cp >= 0xF0000 && cp < 0x100000)
                used[(cp - 0xF0000) >> 8] = true;
        });
        size_t block = 0;
        while (block < used.size() && used[block])
            ++block;
        // m_base is still 0 here, so restore() does nothing for this text.
        if (block == used.size())
            return utf8; // every block taken: libyaml names the character
        // Block 0 gives U+F0000, block 1 gives U+F0100. The low eight bits are zero, which leaves
        // room for the place of the character and lets restore() recognise the block by masking.
        m_base = char32_t(0xF0000 + (block << 8));
        // The returned view points into m_text, so this object must outlive the parsing. The
        // buffer is appended to without being cleared, so one object serves one text.
        m_text.reserve(utf8.size() + 64);
        size_t copied = 0;
        forEachPoint(utf8, [&](char32_t cp, size_t at, size_t length) {
            if (!isRefused(cp))
                return;
            m_text.append(utf8.substr(copied, at - copied));
            appendUtf8(m_text, m_base + standInOf(cp));
            copied = at + length;
        });
        // The tail after the last replaced character.
        m_text.append(utf8.substr(copied));
        return m_text;
    }

    /// A scalar's text with its stand-ins put back.
    void restore(std::string& value) const
    {
        if (!m_base || value.find('\xF3') == std::string::npos)
            return;
        std::string out;
        out.reserve(value.size());
        size_t copied = 0;
        forEachPoint(value, [&](char32_t cp, size_t at, size_t length) {
            // Other private-use characters that the text itself holds lie in different blocks and
            // stay as they are.
            if ((cp & ~char32_t(0xFF)) != m_base)
                return;
            out.append(value, copied, at - copied);
            appendUtf8(out, originalOf(cp & 0xFF));
            copied = at + length;
        });
        out.append(value, copied);
        value = std::move(out);
    }

private:
    /// The place of a character in the stand-in block, and back.
    static char32_t standInOf(char32_t cp)
    {
        // The low bytes of U+2028 and U+2029 are 28 and 29, not their own places; A8 and A9 are
        // free, since the other refused characters take 00 to 1F, 7F to 9F, FE and FF. With block
        // 0, U+2028 becomes U+F00A8 and U+0085 becomes U+F0085.
        if (cp == 0x2028 || cp == 0x2029)
            return cp - 0x2028 + 0xA8;
        return cp & 0xFF; // C0, DEL and C1 as they are, U+FFFE and U+FFFF at 0xFE and 0xFF
    }
    // The exact inverse of standInOf: a change to one needs the same change in the other, or
    // scalars come back with different characters.
    static char32_t originalOf(char32_t low)
    {
        if (low == 0xA8 || low == 0xA9)
            return low - 0xA8 + 0x2028;
        // FF00 with FE or FF in the low byte gives back U+FFFE or U+FFFF.
        if (low == 0xFE || low == 0xFF)
            return 0xFF00 | low;
        return low;
    }

    // The same set as holdsRefused(), here on code points. A character known only to this one
    // would not trigger a replacement by itself.
    static bool isRefused(char32_t cp)
    {
        return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028
            || cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF;
    }

    // Looks for the refused characters byte by byte, so that a document without them is neither
    // decoded nor copied.
    static bool holdsRefused(std::string_view t)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(t.data());
        for (size_t i = 0; i < t.size(); ++i) {
            const unsigned char c = s[i];
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return true;
            // C2 80 to C2 9F encode U+0080 to U+009F, the C1 range.
            if (c == 0xC2 && i + 1 < t.size() && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F)
                return true;
            // E2 80 A8 and E2 80 A9 encode U+2028 and U+2029.
            if (c == 0xE2 && i + 2 < t.size() && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9))
                return true;
            // EF BF BE and EF BF BF encode U+FFFE and U+FFFF.
            if (c == 0xEF && i + 2 < t.size() && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))
                return true;
        }
        return false;
    }

    /// Calls fn(code point, offset, length) for every character of valid UTF-8.
    template <typename Fn> static void forEachPoint(std::string_view t, Fn&& fn)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(t.data());
        size_t i = 0;
        while (i < t.size()) {
            const unsigned char c = s[i];
            // The first byte alone tells the length, which holds because yamlToJson has checked
            // the text as UTF-8 beforehand.
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // Keeps the loop below from reading past the end of the view.
            length = std::min(length, t.size() - i);
            // The first byte gives its payload bits and each following byte adds six: E2 80 A8
            // goes from 2 to 80 to 2028 in hexadecimal.
            char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < length; ++k)
                cp = (cp << 6) | (s[i + k] & 0x3F);
            fn(cp, i, length);
            i += length;
        }
    }

    // The reverse of the decoding in forEachPoint. U+F0085 takes the last branch and becomes F3 B0
    // 82 85, with the lead byte that restore() searches for.
    static void appendUtf8(std::string& out, char32_t cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    // First code point of the chosen block; 0 means that nothing was replaced.
    char32_t m_base = 0;
    std::string m_text;
};

/// Builds the document from libyaml's events: maps keyed by the text of
/// scalar keys (a repeated key keeps its place and takes the last value),
/// aliases as copies of their anchor.
class DocumentBuilder {
public:
    explicit DocumentBuilder(const ControlStandIns& standIns)
        : m_standIns(standIns)
    { }

    // Moves the tree out, so it is for one call, after the last event. Without any value in the
    // text the result is null.
    Json take() { return std::move(m_root); }

    // A scalar is either the key of the innermost map, which is parked in its frame until the
    // value arrives, or a value that goes through add().
    void scalar(const yaml_event_t& event)
    {
        const auto& s = event.data.scalar;
        std::string value(reinterpret_cast<const char*>(s.value), s.length);
        m_standIns.restore(value);
        const char* tag = reinterpret_cast<const char*>(s.tag);
        const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        // A key is its text; a plain null is no scalar to take one from.
        if (expectsKey()) {
            // Only a plain, untagged null is refused; a quoted "null" is a valid key.
            if (plain && !tag
                && (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL"))
                yamlError(QStringLiteral("mapping keys must be scalars"));
            m_frames.back().key = checkedText(value);
            m_frames.back().haveKey = true;
            // An anchored key is remembered as text, even if it looks like a number, so that an
            // alias to it can serve as a key again.
            remember(s.anchor, Json(value));
            return;
        }
        checkDepth();
        // Block scalars (| and >) are not plain either and so count as text. The tag "!" makes
        // even a plain scalar text: ! 12 stays "12".
        const bool quoted = (!plain && !tag) || (tag && std::string_view(tag) == "!");
        add(scalarToJson(value, quoted), s.anchor);
    }

    void alias(const yaml_event_t& event)
    {
        // Looks up the value remembered so far. A map or list is remembered at its close, so an
        // alias to it from inside itself finds nothing, unless the same anchor name was used
        // before.
        const auto it = m_anchors.find(reinterpret_cast<const char*>(event.data.alias.anchor));
        if (it == m_anchors.end())
            yamlError(QStringLiteral("unknown anchor '%1' referenced")
                          .arg(QString::fromUtf8(reinterpret_cast<const char*>(event.data.alias.anchor))));
        // Each alias costs the size() of its value plus one: an alias to a list of three adds 4.
        // The cost is counted before the copy is made, so an alias that exceeds the limit is
        // refused first.
        m_copied += it->second.size() + 1;
        if (m_copied > kCopyLimit)
            yamlError(QStringLiteral("document contains excessive aliasing"));
        if (expectsKey()) {
            // An alias as a key must stand for text; one to the number 5 or to a list is refused.
            if (!it->second.is_string())
                yamlError(QStringLiteral("mapping keys must be scalars"));
            m_frames.back().key = it->second.get<std::string>();
            m_frames.back().haveKey = true;
            return;
        }
        checkDepth();
        // An alias can't carry an anchor of its own in YAML, hence the null.
        add(Json(it->second), nullptr);
    }

    // Starts a map or list on the stack. It joins its parent in close(), when its contents are
    // complete.
    void open(bool isMap, const yaml_char_t* anchor)
    {
        // YAML allows maps and lists as keys, but a JSON object has no place for them.
        if (expectsKey())
            yamlError(QStringLiteral("mapping keys must be scalars"));
        checkDepth();
        Frame frame;
        frame.value = isMap ? Json::object() : Json::array();
        // Copied as text because the event that owns the anchor is deleted long before close()
        // needs it.
        if (anchor)
            frame.anchor = reinterpret_cast<const char*>(anchor);
        m_frames.push_back(std::move(frame));
    }

    void close()
    {
        // The frame must leave the stack before add(), which puts the value into whatever frame is
        // then on top, or makes it the root if none is left.
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        add(std::move(frame.value), frame.anchor.empty() ? nullptr : frame.anchor.c_str());
    }

private:
    // A map or list still being filled. In a map, haveKey tells whether the next event is a key or
    // the value for key; in a list both stay unused.
    struct Frame {
        Json value;
        std::string anchor;
        bool haveKey = false;
        std::string key;
    };

    // Far beyond any configuration a test hands the stand-in.
    static constexpr size_t kCopyLimit = 10'000'000;

    // Runs before a value is placed or opened, with the count of collections around it: a value
    // inside 64 of them passes, one inside 65 fails.
    void checkDepth() const
    {
        if (m_frames.size() > 64)
            yamlError(QStringLiteral("exceeded max depth of 64"));
    }

    // True when the innermost open collection is a map that waits for a key. A list or the top
    // level takes values only.
    bool expectsKey() const
    {
        return !m_frames.empty() && m_frames.back().value.is_object() && !m_frames.back().haveKey;
    }

    // A later anchor of the same name replaces the earlier one, as YAML allows; aliases already
    // resolved hold their own copies.
    void remember(const void* anchor, const Json& value)
    {
        if (anchor)
            m_anchors.insert_or_assign(std::string(static_cast<const char*>(anchor)), value);
    }

    void add(Json value, const void* anchor)
    {
        // The copy for the anchor has to be taken first, since the value is moved away below.
        remember(anchor, value);
        if (m_frames.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& top = m_frames.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
            return;
        }
        top.value[top.key] = std::move(value);
        // The pair is complete, so the next scalar in this map is a key again.
        top.haveKey = false;
    }

    const ControlStandIns& m_standIns;
    std::vector<Frame> m_frames;
    std::map<std::string, Json, std::less<>> m_anchors;
    size_t m_copied = 0;
    Json m_root;
};

Json yamlToJson(const QByteArray& bytes)
{
    // Must come first: prepare() decodes the bytes on the assumption that they are valid UTF-8.
    checkedText(bytes.toStdString());
    ControlStandIns standIns;
    // libyaml reads from this memory while parsing and does not copy it, so both bytes and
    // standIns have to stay alive until the loop ends.
    const std::string_view text = standIns.prepare(std::string_view(bytes.constData(), size_t(bytes.size())));
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    DocumentBuilder builder(standIns);
    // Frees the parser on the error paths too, as the builder and yamlError leave by exceptions.
    const auto finish = qScopeGuard([&] { yaml_parser_delete(&parser); });
    for (bool done = false; !done;) {
        yaml_event_t event;
        // libyaml counts lines from 0, hence the + 1 for the message.
        if (!yaml_parser_parse(&parser, &event))
            yamlError(QStringLiteral("line %1: %2")
                          .arg(parser.problem_mark.line + 1)
                          .arg(QString::fromUtf8(parser.problem ? parser.problem : "unreadable text")));
        // Each event owns its text and is freed at the end of its turn, also when the builder
        // throws; the builder therefore copies what it keeps.
        const auto release = qScopeGuard([&] { yaml_event_delete(&event); });
        switch (event.type) {
        case YAML_SCALAR_EVENT:
            builder.scalar(event);
            break;
        case YAML_ALIAS_EVENT:
            builder.alias(event);
            break;
        case YAML_SEQUENCE_START_EVENT:
            builder.open(false, event.data.sequence_start.anchor);
            break;
        case YAML_MAPPING_START_EVENT:
            builder.open(true, event.data.mapping_start.anchor);
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            builder.close();
            break;
        // Stops at the end of the first document, so later ones in the same text are not read. A
        // text without any document goes straight to the end of the stream and yields null.
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
            done = true;
            break;
        default:
            break;
        }
    }
    return builder.take();
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Type words by their configuration spelling. Keys must be lower case, because proxyTypeWord()
// lowers its argument before the lookup; a type missing here makes check() refuse the proxy.
const QHash<QString, QString>& proxyTypes()
{
    static const QHash<QString, QString> types {
        { QStringLiteral("ss"), QStringLiteral("Shadowsocks") },
        { QStringLiteral("ssr"), QStringLiteral("ShadowsocksR") },
        { QStringLiteral("snell"), QStringLiteral("Snell") },
        { QStringLiteral("socks5"), QStringLiteral("Socks5") },
        { QStringLiteral("http"), QStringLiteral("Http") },
        { QStringLiteral("vmess"), QStringLiteral("Vmess") },
        { QStringLiteral("vless"), QStringLiteral("Vless") },
        { QStringLiteral("trojan"), QStringLiteral("Trojan") },
        { QStringLiteral("hysteria"), QStringLiteral("Hysteria") },
        { QStringLiteral("hysteria2"), QStringLiteral("Hysteria2") },
        { QStringLiteral("wireguard"), QStringLiteral("WireGuard") },
        { QStringLiteral("tuic"), QStringLiteral("Tuic") },
        { QStringLiteral("ssh"), QStringLiteral("Ssh") },
        { QStringLiteral("mieru"), QStringLiteral("Mieru") },
        { QStringLiteral("anytls"), QStringLiteral("AnyTLS") },
        { QStringLiteral("masque"), QStringLiteral("Masque") },
        { QStringLiteral("openvpn"), QStringLiteral("OpenVPN") },
        { QStringLiteral("direct"), QStringLiteral("Direct") },
        { QStringLiteral("reject"), QStringLiteral("Reject") },
        { QStringLiteral("dns"), QStringLiteral("Dns") },
    };
    return types;
}

// Same rule as for proxyTypes(): lower-case keys, and a type that is not listed is refused by
// check().
const QHash<QString, QString>& groupTypes()
{
    static const QHash<QString, QString> types {
        { QStringLiteral("select"), QStringLiteral("Selector") },
        { QStringLiteral("url-test"), QStringLiteral("URLTest") },
        { QStringLiteral("fallback"), QStringLiteral("Fallback") },
        { QStringLiteral("load-balance"), QStringLiteral("LoadBalance") },
        { QStringLiteral("relay"), QStringLiteral("Relay") },
        { QStringLiteral("smart"), QStringLiteral("Smart") },
    };
    return types;
}

void checkPort(const Json& doc, const char* key)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return;
    if (!it->is_number_integer() || it->get<qint64>() < 0 || it->get<qint64>() > 65535)
        throw ConfigError(
            QStringLiteral("Parse config error: %1: invalid port %2").arg(QLatin1String(key), fromStd(it->dump())));
}

} // namespace

// Gives the plain tree without check(), so the root may be of any JSON type, including null.
Json ConfigDocument::readYaml(const QByteArray& text)
{
    return yamlToJson(text);
}

ConfigDocument ConfigDocument::parse(const QByteArray& text, Dialect dialect)
{
    ConfigDocument document;
    // Works on the raw bytes, so it has to run before the parser, whose tree no longer shows how
    // the text was written.
    if (dialect == Dialect::upstream)
        UpstreamCore::checkText(text);
    const Json root = readYaml(text);
    // An empty or comment-only file counts as a configuration with no keys set.
    if (root.is_null())
        document.json_ = Json::object();
    else if (!root.is_object())
        throw ConfigError(QStringLiteral("Parse config error: yaml: unmarshal errors: the configuration is not a "
                                         "mapping"));
    else
        document.json_ = root;
    // Runs before check(), so when both would refuse a document, the error of the upstream check
    // is the one reported.
    if (dialect == Dialect::upstream)
        UpstreamCore::checkDocument(document.json_);
    document.check();
    return document;
}

ConfigDocument ConfigDocument::load(const QString& path, Dialect dialect)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConfigError(QStringLiteral("Parse config error: open %1: no such file or directory").arg(path));
    // The bytes are handed on undecoded, which leaves the UTF-8 check to the parser step.
    return parse(file.readAll(), dialect);
}

// Lower-cased as in check(), so "Global" is accepted there and comes out here as "global".
QString ConfigDocument::mode() const
{
    const QString mode = textAt(json_, "mode").toLower();
    return mode.isEmpty() ? QStringLiteral("rule") : mode;
}

QString ConfigDocument::logLevel() const
{
    const QString level = textAt(json_, "log-level").toLower();
    return level.isEmpty() ? QStringLiteral("info") : level;
}

QString ConfigDocument::bindAddress() const
{
    const QString address = textAt(json_, "bind-address");
    return address.isEmpty() ? QStringLiteral("*") : address;
}

// Lists the pipe path before the unix one, and a path given under both keys once.
QStringList ConfigDocument::localControllerPaths() const
{
    QStringList paths;
    for (const char* key : { "external-controller-pipe", "external-controller-unix" }) {
        const QString path = textAt(json_, key);
        if (!path.isEmpty() && !paths.contains(path))
            paths << path;
    }
    return paths;
}

// Gives an empty string for an unknown type, which check() uses as its test for validity.
QString ConfigDocument::proxyTypeWord(const QString& configType)
{
    return proxyTypes().value(configType.toLower());
}

QString ConfigDocument::groupTypeWord(const QString& configType)
{
    return groupTypes().value(configType.toLower());
}

// Names that exist without being configured. GLOBAL is not among them; check() treats it
// separately, as a name no proxy may take and a target that rules may use.
const QStringList& ConfigDocument::builtinOutbounds()
{
    static const QStringList names { QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
                                     QStringLiteral("PASS"), QStringLiteral("COMPATIBLE") };
    return names;
}

// The comparison respects case: DIRECT is built in, direct is not.
bool ConfigDocument::isBuiltinOutbound(const QString& name)
{
    return builtinOutbounds().contains(name);
}

// Splits at commas outside parentheses, so a logical rule keeps its conditions together:
// AND,((DOMAIN,a.com),(NETWORK,udp)),DIRECT gives three fields, the middle one being the whole
// parenthesised part. A closing parenthesis without an opening one does not lower the depth below
// 0.
QStringList ConfigDocument::splitRule(const QString& rule)
{
    QStringList fields;
    QString current;
    int depth = 0;
    for (const QChar c : rule) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            fields << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field has no comma after it. It is added even if empty, so the result has at least
    // one field and "MATCH," has two.
    fields << current.trimmed();
    return fields;
}

// Throws at the first problem it meets, so the order of the sections decides which error is
// reported. The name sets filled by the earlier sections are needed by the later ones.
void ConfigDocument::check() const
{
    const Json& doc = json_;
    // Turns an absent key into null, so that absent and explicitly null sections are handled alike
    // below.
    const auto value = [&](const char* key) { return doc.contains(key) ? doc[key] : Json(); };
    const QString mode = textAt(doc, "mode").toLower();
    if (doc.contains("mode") && !doc["mode"].is_null() && mode != QLatin1String("rule")
        && mode != QLatin1String("global") && mode != QLatin1String("direct"))
        throw ConfigError(
            QStringLiteral("Parse config error: mode: %1 is not one of rule, global, direct").arg(textAt(doc, "mode")));
    if (doc.contains("log-level") && !doc["log-level"].is_null() && !logLevelFromName(textAt(doc, "log-level")))
        throw ConfigError(QStringLiteral("Parse config error: log-level: %1 is not one of debug, info, warning, "
                                         "error, silent")
                              .arg(textAt(doc, "log-level")));
    for (const char* key : { "mixed-port", "port", "socks-port", "redir-port", "tproxy-port" })
        checkPort(doc, key);

    QSet<QString> names;
    const Json proxies = value("proxies");
    if (!proxies.is_null() && !proxies.is_array())
        throw ConfigError(QStringLiteral("Parse config error: proxies: expected a list"));
    int index = 0;
    for (const Json& proxy : proxies.is_array() ? proxies : Json::array()) {
        if (!proxy.is_object())
            throw ConfigError(QStringLiteral("Parse config error: proxy %1: expected a mapping").arg(index));
        const QString name = textAt(proxy, "name");
        if (name.isEmpty())
            throw ConfigError(QStringLiteral("Parse config error: proxy %1: missing name").arg(index));
        const QString type = textAt(proxy, "type");
        if (proxyTypeWord(type).isEmpty())
            throw ConfigError(QStringLiteral("proxy %1: unsupport proxy type: %2").arg(index).arg(type));
        // Members and rules refer to outbounds by name alone, so a proxy can't share a name with
        // another proxy or take a reserved one; the same message covers both cases.
        if (names.contains(name) || isBuiltinOutbound(name) || name == QLatin1String("GLOBAL"))
            throw ConfigError(QStringLiteral("Parse config error: proxy %1 is defined twice").arg(quoted(name)));
        names.insert(name);
        ++index;
    }

    QSet<QString> providers;
    const Json providerMap = value("proxy-providers");
    if (!providerMap.is_null() && !providerMap.is_object())
        throw ConfigError(QStringLiteral("Parse config error: proxy-providers: expected a mapping"));
    // items() refers to the object it is called on, so that object needs a name to live through
    // the loop.
    const Json providerEntries = providerMap.is_object() ? providerMap : Json::object();
    for (const auto& [name, provider] : providerEntries.items()) {
        const QString type = textAt(provider, "type").toLower();
        if (!provider.is_object()
            || (type != QLatin1String("http") && type != QLatin1String("file") && type != QLatin1String("inline")))
            throw ConfigError(QStringLiteral("Parse config error: proxy provider %1: invalid type %2")
                                  .arg(quoted(fromStd(name)), quoted(type)));
        // Kept for the "use" lists of the groups, which may name only providers found here.
        providers.insert(fromStd(name));
    }

    const Json groups = value("proxy-groups");
    if (!groups.is_null() && !groups.is_array())
        throw ConfigError(QStringLiteral("Parse config error: proxy-groups: expected a list"));
    const Json groupList = groups.is_array() ? groups : Json::array();
    // Collected in a pass of its own before members are looked at, so a group can list one that is
    // defined further down.
    QSet<QString> groupNames;
    index = 0;
    for (const Json& group : groupList) {
        const QString name = textAt(group, "name");
        if (!group.is_object() || name.isEmpty())
            throw ConfigError(QStringLiteral("Parse config error: proxy group[%1]: missing name").arg(index));
        if (groupTypeWord(textAt(group, "type")).isEmpty())
            throw ConfigError(QStringLiteral("Parse config error: proxy group[%1]: %2: invalid proxy group type %3")
                                  .arg(index)
                                  .arg(quoted(name), quoted(textAt(group, "type"))));
        // Groups share one set of names with proxies and the built-in outbounds, since a member or
        // rule doesn't say which kind it means.
        if (names.contains(name) || groupNames.contains(name) || isBuiltinOutbound(name))
            throw ConfigError(QStringLiteral("Parse config error: proxy group %1 is defined twice").arg(quoted(name)));
        groupNames.insert(name);
        ++index;
    }
    index = 0;
    for (const Json& group : groupList) {
        const QString name = textAt(group, "name");
        const Json members = group.contains("proxies") ? group["proxies"] : Json();
        if (!members.is_null() && !members.is_array())
            throw ConfigError(QStringLiteral("Parse config error: proxy group[%1]: %2: proxies: expected a list")
                                  .arg(index)
                                  .arg(quoted(name)));
        for (const Json& member : members.is_array() ? members : Json::array()) {
            const QString target = textOf(member);
            if (!names.contains(target) && !groupNames.contains(target) && !isBuiltinOutbound(target))
                throw ConfigError(
                    QStringLiteral("Parse config error: proxy group[%1]: %2: there is no proxy or group named %3")
                        .arg(index)
                        .arg(quoted(name), quoted(target)));
        }
        for (const Json& provider : listAt(group, "use")) {
            if (!providers.contains(textOf(provider)))
                throw ConfigError(QStringLiteral("Parse config error: proxy group[%1]: %2: there is no provider named "
                                                 "%3")
                                      .arg(index)
                                      .arg(quoted(name), quoted(textOf(provider))));
        }
        ++index;
    }
    // A group that reaches itself through its members would route forever.
    QHash<QString, QStringList> edges;
    // Edges hold group members only: proxies and built-in outbounds lead nowhere further and can't
    // close a loop.
    for (const Json& group : groupList) {
        QStringList members;
        for (const Json& member : listAt(group, "proxies"))
            if (groupNames.contains(textOf(member)))
                members << textOf(member);
        edges.insert(textAt(group, "name"), members);
    }
    QHash<QString, int> state; // 1 visiting, 2 done
    // Depth-first walk. Meeting a group still marked 1 means it is on the current path: with A
    // listing B and B listing A, the walk goes A, B, then finds A at 1 and reports group B with a
    // loop through A. A group at 2 was fully walked and is skipped, so two groups may share a
    // member.
    std::function<void(const QString&)> visit = [&](const QString& name) {
        state[name] = 1;
        for (const QString& next : edges.value(name)) {
            if (state.value(next) == 1)
                throw ConfigError(QStringLiteral("Parse config error: proxy group %1: loop detected through %2")
                                      .arg(quoted(name), quoted(next)));
            if (state.value(next) == 0)
                visit(next);
        }
        state[name] = 2;
    };
    // Starts from each group not reached yet, because a loop may lie among groups that no other
    // group leads to.
    for (const QString& name : edges.keys())
        if (state.value(name) == 0)
            visit(name);

    const Json rules = value("rules");
    if (!rules.is_null() && !rules.is_array())
        throw ConfigError(QStringLiteral("Parse config error: rules: expected a list"));
    index = 0;
    for (const Json& rule : rules.is_array() ? rules : Json::array()) {
        const QString text = textOf(rule);
        const QStringList fields = splitRule(text);
        const QString type = fields.value(0).toUpper();
        const bool isMatch = type == QLatin1String("MATCH") || type == QLatin1String("FINAL");
        if (fields.size() < (isMatch ? 2 : 3))
            throw ConfigError(
                QStringLiteral("Parse config error: rules[%1] [%2] error: format invalid").arg(index).arg(text));
        const QString target = fields.value(isMatch ? 1 : 2);
        // The third field of a SUB-RULE is not looked up among the outbounds.
        if (type != QLatin1String("SUB-RULE") && !names.contains(target) && !groupNames.contains(target)
            && !isBuiltinOutbound(target) && target != QLatin1String("GLOBAL"))
            throw ConfigError(QStringLiteral("Parse config error: rules[%1] [%2] error: proxy [%3] not found")
                                  .arg(index)
                                  .arg(text, target));
        ++index;
    }

    const Json listeners = value("listeners");
    if (!listeners.is_null() && !listeners.is_array())
        throw ConfigError(QStringLiteral("Parse config error: listeners: expected a list"));
    for (const Json& listener : listeners.is_array() ? listeners : Json::array()) {
        const QString type = textAt(listener, "type").toLower();
        // The default of -1 makes a listener without a port fail the range test below, while port
        // 0 passes.
        const qint64 port = intAt(listener, "port", -1);
        if (!listener.is_object() || port < 0 || port > 65535)
            throw ConfigError(
                QStringLiteral("Parse config error: listener %1: invalid port").arg(quoted(textAt(listener, "name"))));
        if (type != QLatin1String("socks") && type != QLatin1String("http") && type != QLatin1String("mixed"))
            throw ConfigError(QStringLiteral("Parse config error: listener %1: inbound type %2 is not one of socks, "
                                             "http, mixed")
                                  .arg(quoted(textAt(listener, "name")), quoted(type)));
        const QString target = textAt(listener, "proxy");
        // The proxy is optional for a listener. Unlike in rules, GLOBAL is accepted here only if a
        // group of that name is defined.
        if (!target.isEmpty() && !names.contains(target) && !groupNames.contains(target) && !isBuiltinOutbound(target))
            throw ConfigError(QStringLiteral("Parse config error: listener %1: proxy [%2] not found")
                                  .arg(quoted(textAt(listener, "name")), target));
    }
}

} // namespace kestivo::zuvicore
