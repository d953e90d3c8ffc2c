#include "pipeline/yaml_document.h"

#include "common/config_document.h"
#include "common/json_reader.h"

#include <QString>
#include <QStringDecoder>

#include <yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestivo {

namespace {

/// Deeper than any real profile; the YAML reader refuses such nesting too.
constexpr int maxJsonNesting = 1000;

/// The offset of the first byte at or after `i` that is not plain ASCII
/// (a control character but tab and line breaks, DEL or above): profiles are
/// mostly ASCII, and both scans of the whole text skip it eight bytes at a time.
size_t skipPlainAscii(const unsigned char* s, size_t i, size_t n)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    for (;;) {
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            // A byte below 0x20 or at 0x7F or above; tabs and line breaks
            // stop the fast step too and are let through one by one below.
            const uint64_t low = (word - ones * 0x20) & ~word;
            const uint64_t high = (word + ones) | word;
            if ((low | high) & highs)
                break;
        }
        const size_t end = std::min(n, i + 8);
        for (; i < end; ++i) {
            const unsigned char c = s[i];
            if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
                return i;
        }
        if (i >= n)
            return n;
    }
}

bool isValidUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            i = c == 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ? i + 1 : skipPlainAscii(s, i, n);
            continue;
        }
        size_t len;
        unsigned int min;
        unsigned int cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

/// The UTF-16 or UTF-32 encoding a text's byte-order mark names or, without
/// a mark, the zero bytes of its first character show (as YAML detects it:
/// UTF-8 text never starts with a zero byte).
std::optional<QStringConverter::Encoding> wideEncoding(std::string_view text)
{
    const auto encoding = QStringConverter::encodingForData(QByteArrayView(text.data(), qsizetype(text.size())));
    if (encoding)
        return *encoding == QStringConverter::Utf8 ? std::nullopt : encoding;
    const auto zero = [&](size_t i) { return i < text.size() && text[i] == '\0'; };
    if (text.size() >= 4 && zero(0) && zero(1) && zero(2) && !zero(3))
        return QStringConverter::Utf32BE;
    if (text.size() >= 4 && !zero(0) && zero(1) && zero(2) && zero(3))
        return QStringConverter::Utf32LE;
    if (text.size() >= 2 && zero(0) && !zero(1))
        return QStringConverter::Utf16BE;
    if (text.size() >= 2 && !zero(0) && zero(1))
        return QStringConverter::Utf16LE;
    return std::nullopt;
}

/// The document of a text that is strict JSON (a profile exported by a JSON
/// tool, emoji written as escaped surrogate pairs, which the YAML reader
/// refuses); nothing for any other text, which goes to the YAML reader.
std::optional<Json> strictJson(std::string_view text)
{
    const auto body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    const auto start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || (body[start] != '{' && body[start] != '['))
        return std::nullopt;
    try {
        return readJson(text, JsonLimits::scaledTo(text.size(), maxJsonNesting));
    } catch (const JsonTooDeep&) {
        throw YamlDocumentError("profile YAML: nesting too deep");
    } catch (const JsonTooLarge&) {
        throw YamlDocumentError("profile YAML: more values than any real profile");
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

bool parseInteger(std::string_view digits, int base, bool negative, Json& out)
{
    if (digits.empty())
        return false;
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return false;
    constexpr auto maxPositive = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > maxPositive + 1)
            return false;
        out = magnitude == maxPositive + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > maxPositive)
            return false;
        out = static_cast<long long>(magnitude);
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(std::string_view t)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t intDigits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++intDigits;
    size_t fracDigits = 0;
    bool dot = false;
    if (i < t.size() && t[i] == '.') {
        dot = true;
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++fracDigits;
    }
    if (intDigits == 0 && (!dot || fracDigits == 0))
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == t.size();
}

/// Whether a plain scalar is text by its first character or its length alone
/// (no number, boolean, null or special float starts otherwise).
bool plainStaysText(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return !text.empty();
    const char first = text.front();
    return !(isDigit(first) || first == '-' || first == '+' || first == '.' || first == '~' || first == 'n'
             || first == 'N' || first == 't' || first == 'T' || first == 'f' || first == 'F');
}

/// A plain scalar typed by the YAML 1.2 core schema; text that stays text
/// is moved into the value.
Json resolvePlain(std::string&& text)
{
    if (text.empty())
        return nullptr;
    if (plainStaysText(text))
        return std::move(text);
    const std::string_view t(text);
    if (t == "~" || t == "null" || t == "Null" || t == "NULL")
        return nullptr;
    if (t == "true" || t == "True" || t == "TRUE")
        return true;
    if (t == "false" || t == "False" || t == "FALSE")
        return false;
    Json number;
    if (t.size() > 2 && t[0] == '0' && t[1] == 'o' && parseInteger(t.substr(2), 8, false, number))
        return number;
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x' && parseInteger(t.substr(2), 16, false, number))
        return number;
    {
        bool negative = false;
        auto digits = t;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) {
            if (parseInteger(digits, 10, negative, number))
                return number;
            return std::move(text); // beyond 64 bits: kept as written
        }
    }
    if (isCoreFloat(t))
        return std::strtod(text.c_str(), nullptr);
    auto sign = t;
    double signFactor = 1;
    if (!sign.empty() && (sign.front() == '-' || sign.front() == '+')) {
        signFactor = sign.front() == '-' ? -1 : 1;
        sign.remove_prefix(1);
    }
    if (sign == ".inf" || sign == ".Inf" || sign == ".INF")
        return signFactor * std::numeric_limits<double>::infinity();
    if (t == ".nan" || t == ".NaN" || t == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    return std::move(text);
}

const YamlRules& profileRules()
{
    static const YamlRules rules { resolvePlain, true, 500, false, plainStaysText };
    return rules;
}

/// What a value costs: the values it holds and the bytes of its texts (keys
/// included). An alias costs what its anchor cost, since it becomes a copy.
struct Cost {
    size_t values = 0;
    size_t bytes = 0;
};

/// Where in the text an event starts.
struct Mark {
    size_t line = 0;
    size_t column = 0;
};

/// The events hold what only the whole document can tell (an alias, a merge
/// key where it decides).
struct NeedsWholeDocument { };

/// Builds the document from the reader's events. A list or map is gathered
/// in a scratch buffer kept for its nesting level and moved into storage of
/// its exact size when it ends: growing the document's own containers would
/// leave up to half of each unused and, freed along the way, scattered holes
/// of their earlier sizes. The scratch buffers are reused by every sibling of
/// the same level, so they grow only to the longest list or map at a level.
/// A node or group (a map in a list of the root map) gets room for one member
/// more than it was read with: the launch steps add a key to every node, and a
/// full map must be copied whole to take one (the ordered map's keys are
/// const, so its members cannot be moved). Maps below them, thousands of
/// transport options, take exactly their size.
class PlainBuilder {
public:
    PlainBuilder(const YamlRules& rules, size_t valueBudget, size_t byteBudget)
        : m_rules(rules)
        , m_valueBudget(valueBudget)
        , m_byteBudget(byteBudget)
    { }

    Json take() { return std::move(m_root); }

    /// Keeps of the document only what decides whether it holds real nodes
    /// (see yamlNodeSkeleton); throws NeedsWholeDocument where that cannot
    /// be told from the events alone.
    void keepOnlyNodes(const std::function<bool(const Json&)>* isReal) { m_isReal = isReal; }

    /// A scalar; `tag` is the explicit tag or null, `plain` whether it was
    /// written unquoted.
    void scalar(const Mark& mark, const char* anchor, const char* tag, bool plain, std::string value)
    {
        enterNode(mark);
        if (m_rules.keysAsWritten && !m_stack.empty() && m_stack.back().isMap && !m_stack.back().haveKey) {
            const Cost cost { 1, value.size() };
            charge(cost, mark);
            if (!tag && plain && isNullText(value))
                value = "~";
            emit(Json(std::move(value)), registerAnchor(anchor), cost, mark);
            return;
        }
        if (discarding()) {
            const Cost cost { 1, !tag && plain && isNullText(value) ? 0 : value.size() };
            charge(cost, mark);
            emit(Json(), registerAnchor(anchor), cost, mark);
            return;
        }
        // A key that is text as written goes straight to its map.
        if (!anchor && !m_stack.empty() && m_stack.back().isMap && !m_stack.back().haveKey
            && (tag ? isTextTag(tag) : !plain || (m_rules.plainStaysText && m_rules.plainStaysText(value)))) {
            charge({ 1, value.size() }, mark);
            m_stack.back().key = std::move(value);
            m_stack.back().haveKey = true;
            return;
        }
        // An untagged plain null is read as a null of no bytes.
        if (!tag && plain && isNullText(value)) {
            charge({ 1, 0 }, mark);
            emit(Json(nullptr), registerAnchor(anchor), { 1, 0 }, mark);
            return;
        }
        const Cost cost { 1, value.size() };
        charge(cost, mark);
        const bool text = tag ? isTextTag(tag) : !plain;
        emit(text ? Json(std::move(value)) : m_rules.plainScalar(std::move(value)), registerAnchor(anchor), cost, mark);
    }

    void alias(const Mark& mark, const char* name)
    {
        enterNode(mark);
        if (m_isReal)
            throw NeedsWholeDocument();
        const auto named = m_anchorNames.find(std::string_view(name));
        if (named == m_anchorNames.end())
            syntaxError(mark, "the referenced anchor is not defined");
        const size_t anchor = named->second;
        if (!m_anchors[anchor])
            fail(mark, "alias to an anchor that is not complete (recursive alias)");
        // Charged before the copy is made, so a refused alias never allocates.
        charge(m_anchorCosts[anchor], mark);
        emit(Json(*m_anchors[anchor]), 0, {}, mark);
    }

    void open(bool isMap, const Mark& mark, const char* anchor)
    {
        enterNode(mark);
        charge({ 1, 0 }, mark);
        Frame frame;
        frame.isMap = isMap;
        frame.role = roleOfChild(isMap);
        frame.anchor = registerAnchor(anchor);
        frame.mark = mark;
        frame.chargedAtStart = m_charged;
        m_stack.push_back(std::move(frame));
        if (m_scratch.size() < m_stack.size())
            m_scratch.emplace_back();
    }

    void close()
    {
        Frame& frame = m_stack.back();
        Scratch& scratch = scratchOfTop();
        if (frame.merge)
            applyMerge(frame, scratch.members);
        Json value;
        if (frame.role == Role::providers) {
            value = frame.members ? Json::object({ { "", nullptr } }) : Json::object();
        } else if (frame.isMap) {
            value = Json::object();
            auto& object = value.get_ref<Json::object_t&>();
            object.reserve(scratch.members.size() + (takesAKeyMore() ? 1 : 0));
            for (auto& [key, member] : scratch.members)
                object.emplace_back(std::move(key), std::move(member));
            releaseIfLarge(scratch.members);
        } else {
            value = Json::array();
            auto& array = value.get_ref<Json::array_t&>();
            array.reserve(scratch.items.size());
            std::move(scratch.items.begin(), scratch.items.end(), std::back_inserter(array));
            releaseIfLarge(scratch.items);
        }
        const Cost cost { m_charged.values - frame.chargedAtStart.values + 1,
                          m_charged.bytes - frame.chargedAtStart.bytes };
        const auto anchor = frame.anchor;
        const auto mark = frame.mark;
        m_stack.pop_back();
        emit(std::move(value), anchor, cost, mark);
    }

    [[noreturn]] static void syntaxError(const Mark& mark, const std::string& what)
    {
        throw YamlDocumentError("profile YAML syntax error at line " + std::to_string(mark.line + 1) + ", column "
                                + std::to_string(mark.column + 1) + ": " + what);
    }

private:
    using Index = std::unordered_map<std::string, size_t, doc::StringHash, std::equal_to<>>;
    using Member = std::pair<std::string, Json>;

    /// The gathered entries of the open list or map at one nesting level.
    struct Scratch {
        std::vector<Json> items;
        std::vector<Member> members;
    };

    /// What a list or map is kept for when only the nodes are kept.
    enum class Role { whole, dropped, nodeList, providers };

    struct Frame {
        bool isMap = false;
        Role role = Role::whole;
        bool foundReal = false;
        size_t members = 0;
        size_t anchor = 0;
        Mark mark;
        Cost chargedAtStart;
        bool haveKey = false;
        std::string key;
        std::optional<Json> merge;
        std::unique_ptr<Index> index;
    };

    static constexpr size_t linearLimit = 16;
    static constexpr size_t largeScratch = 1024;

    static bool isTextTag(std::string_view tag) { return tag == "!" || tag == "tag:yaml.org,2002:str"; }

    static bool isNullText(std::string_view text)
    {
        // By length first: every scalar of the document is asked.
        switch (text.size()) {
        case 0:
            return true;
        case 1:
            return text[0] == '~';
        case 4:
            return text == "null" || text == "Null" || text == "NULL";
        default:
            return false;
        }
    }

    [[noreturn]] static void fail(const Mark& mark, const std::string& what)
    {
        throw YamlDocumentError("profile YAML: " + what + " at line " + std::to_string(mark.line + 1) + ", column "
                                + std::to_string(mark.column + 1));
    }

    bool discarding() const { return m_isReal && !m_stack.empty() && m_stack.back().role == Role::dropped; }

    bool keptAtRoot(std::string_view key) const { return key == "proxies" || key == "proxy-providers"; }

    Role roleOfChild(bool isMap) const
    {
        if (!m_isReal || m_stack.empty())
            return Role::whole;
        const Frame& parent = m_stack.back();
        switch (parent.role) {
        case Role::dropped:
        case Role::providers:
            return Role::dropped;
        case Role::nodeList:
            return Role::whole;
        case Role::whole:
            break;
        }
        if (m_stack.size() != 1 || !parent.isMap || !parent.haveKey)
            return Role::whole;
        if (parent.key == "proxies" && !isMap)
            return Role::nodeList;
        if (parent.key == "proxy-providers" && isMap)
            return Role::providers;
        return Role::dropped;
    }

    /// Every node, whatever its kind, counts one level of nesting.
    void enterNode(const Mark& mark)
    {
        if (m_stack.size() + 1 >= m_rules.maxDepth)
            syntaxError(mark, "nesting too deep");
    }

    /// The slot of an anchor defined at this node (0 for none). A name
    /// defined again names the new node from here on; an alias inside the
    /// node it names is recursive.
    size_t registerAnchor(const char* name)
    {
        if (!name)
            return 0;
        if (m_anchors.empty()) {
            m_anchors.emplace_back();
            m_anchorCosts.emplace_back();
        }
        m_anchors.emplace_back();
        m_anchorCosts.emplace_back();
        const size_t slot = m_anchors.size() - 1;
        m_anchorNames.insert_or_assign(std::string(name), slot);
        return slot;
    }

    void charge(const Cost& cost, const Mark& mark)
    {
        m_charged.values += cost.values;
        m_charged.bytes += cost.bytes;
        if (m_charged.values > m_valueBudget || m_charged.bytes > m_byteBudget)
            fail(mark, "aliases expand beyond any real profile");
    }

    Scratch& scratchOfTop() { return m_scratch[m_stack.size() - 1]; }

    /// Whether the map being closed is the root or an entry of a list the
    /// root holds.
    bool takesAKeyMore() const
    {
        return m_stack.size() == 1 || (m_stack.size() == 3 && m_stack[0].isMap && !m_stack[1].isMap);
    }

    /// Empties a scratch buffer; one that grew for a long list (the rules, the
    /// nodes) is freed rather than kept for siblings that are mostly short.
    template <typename Entries> static void releaseIfLarge(Entries& entries)
    {
        if (entries.capacity() > largeScratch)
            Entries().swap(entries);
        else
            entries.clear();
    }

    static std::optional<size_t> find(Frame& frame, const std::vector<Member>& members, std::string_view key)
    {
        if (!frame.index) {
            if (members.size() <= linearLimit) {
                for (size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == key)
                        return i;
                return std::nullopt;
            }
            frame.index = std::make_unique<Index>();
            for (size_t i = 0; i < members.size(); ++i)
                frame.index->emplace(members[i].first, i);
        }
        const auto it = frame.index->find(key);
        if (it == frame.index->end())
            return std::nullopt;
        return it->second;
    }

    static void append(Frame& frame, std::vector<Member>& members, std::string key, Json value)
    {
        if (frame.index)
            frame.index->emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(value));
    }

    static void applyMerge(Frame& frame, std::vector<Member>& members)
    {
        Json merge = std::move(*frame.merge);
        auto addFrom = [&](Json& source) {
            if (!source.is_object())
                return;
            for (auto& [k, v] : source.get_ref<Json::object_t&>())
                if (!find(frame, members, k))
                    append(frame, members, k, std::move(v));
        };
        if (merge.is_array()) {
            for (auto& source : merge)
                addFrom(source);
        } else {
            addFrom(merge);
        }
    }

    void emit(Json value, size_t anchor, const Cost& cost, const Mark& mark)
    {
        if (anchor) {
            // The anchor keeps a copy of its own, charged like an alias's:
            // anchors nested around one long text would otherwise keep one
            // copy of it per level.
            charge(cost, mark);
            m_anchors[anchor] = value;
            m_anchorCosts[anchor] = { std::max<size_t>(cost.values, 1), cost.bytes };
        }
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& top = m_stack.back();
        if (m_isReal && top.role == Role::dropped)
            return;
        Scratch& scratch = scratchOfTop();
        if (!top.isMap) {
            if (top.role == Role::nodeList) {
                if (top.foundReal || !(*m_isReal)(value))
                    return;
                top.foundReal = true;
            }
            scratch.items.push_back(std::move(value));
            return;
        }
        if (!top.haveKey) {
            top.key = value.is_string() ? value.get_ref<const Json::string_t&>().str() : doc::textOf(value);
            top.haveKey = true;
            return;
        }
        top.haveKey = false;
        if (m_isReal && (top.role == Role::providers || m_stack.size() == 1)) {
            if (m_rules.mergeKeys && top.key == "<<")
                throw NeedsWholeDocument();
            if (top.role == Role::providers) {
                ++top.members;
                return;
            }
            if (!keptAtRoot(top.key))
                value = nullptr;
        }
        if (m_rules.mergeKeys && top.key == "<<") {
            top.merge = std::move(value);
            return;
        }
        if (const auto at = find(top, scratch.members, top.key))
            scratch.members[*at].second = std::move(value);
        else
            append(top, scratch.members, std::move(top.key), std::move(value));
    }

    const YamlRules& m_rules;
    const std::function<bool(const Json&)>* m_isReal = nullptr;
    size_t m_valueBudget;
    size_t m_byteBudget;
    Cost m_charged;
    std::vector<Frame> m_stack;
    std::vector<Scratch> m_scratch;
    std::vector<std::optional<Json>> m_anchors;
    std::vector<Cost> m_anchorCosts;
    std::unordered_map<std::string, size_t, doc::StringHash, std::equal_to<>> m_anchorNames;
    Json m_root;
};

/// libyaml's parser, freed on every way out.
class EventParser {
public:
    explicit EventParser(std::string_view text)
    {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    /// Input from `handler`; what it failed with is `*inputError`.
    EventParser(yaml_read_handler_t* handler, void* data, const std::exception_ptr* inputError)
        : m_inputError(inputError)
    {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input(&m_parser, handler, data);
    }
    ~EventParser() { yaml_parser_delete(&m_parser); }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    /// The next event, owned by the caller's Event.
    bool next(yaml_event_t& event) { return yaml_parser_parse(&m_parser, &event) != 0; }

    [[noreturn]] void fail() const
    {
        if (m_inputError && *m_inputError)
            std::rethrow_exception(*m_inputError);
        std::string what = m_parser.problem ? m_parser.problem : "unreadable text";
        if (m_parser.context)
            what = std::string(m_parser.context) + ": " + what;
        PlainBuilder::syntaxError({ m_parser.problem_mark.line, m_parser.problem_mark.column }, what);
    }

private:
    yaml_parser_t m_parser;
    const std::exception_ptr* m_inputError = nullptr;
};

struct Event {
    yaml_event_t event {};
    ~Event() { yaml_event_delete(&event); }
};

const char* text(const yaml_char_t* value)
{
    return reinterpret_cast<const char*>(value);
}

/// libyaml refuses raw control characters (C0 but tab and line breaks, DEL,
/// C1, U+FFFE, U+FFFF) anywhere in the text and breaks lines at NEL, U+2028
/// and U+2029; profiles carry them in names, and this reader has always kept
/// them as text. They are read as stand-ins from a private-use block the
/// text does not use and put back in every scalar.
class ControlStandIns {
public:
    /// Which of the private-use blocks a text uses, gathered piece by piece.
    using Blocks = std::array<bool, 256>;

    /// The text to parse: `utf8` itself when it holds no such character.
    std::string_view prepare(std::string_view utf8)
    {
        if (!holdsRefused(utf8))
            return utf8;
        Blocks used {};
        markUsedBlocks(utf8, used);
        if (!choose(used))
            return utf8; // every block taken: libyaml names the character
        return substitute(utf8, m_text);
    }

    /// Marks the blocks the characters of valid UTF-8 fall in.
    static void markUsedBlocks(std::string_view utf8, Blocks& used)
    {
        // Only a four-byte character starting 0xF3 lies in the plane.
        const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
        for (size_t i = utf8.find('\xF3'); i != std::string_view::npos && i + 4 <= utf8.size();
             i = utf8.find('\xF3', i + 1)) {
            const char32_t cp
                = char32_t((s[i] & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F));
            if (cp >= 0xF0000 && cp < 0x100000)
                used[(cp - 0xF0000) >> 8] = true;
        }
    }

    /// Takes the first block a text does not use; false when it uses them all.
    bool choose(const Blocks& used)
    {
        size_t block = 0;
        while (block < used.size() && used[block])
            ++block;
        if (block == used.size())
            return false;
        m_base = char32_t(0xF0000 + (block << 8));
        return true;
    }

    bool active() const { return m_base != 0; }

    /// A piece of whole characters with its refused ones replaced (in `out`),
    /// or the piece itself when it holds none.
    std::string_view substitute(std::string_view piece, std::string& out) const
    {
        if (!holdsRefused(piece))
            return piece;
        out.clear();
        out.reserve(piece.size() + 64);
        size_t copied = 0;
        forEachPoint(piece, [&](char32_t cp, size_t at, size_t length) {
            if (!isRefused(cp))
                return;
            out.append(piece.substr(copied, at - copied));
            appendUtf8(out, m_base + standInOf(cp));
            copied = at + length;
        });
        out.append(piece.substr(copied));
        return out;
    }

    /// Whether a text holds a character libyaml refuses.
    static bool holdsRefused(std::string_view t)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(t.data());
        for (size_t i = skipPlainAscii(s, 0, t.size()); i < t.size(); i = skipPlainAscii(s, i + 1, t.size())) {
            const unsigned char c = s[i];
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return true;
            if (c == 0xC2 && i + 1 < t.size() && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F)
                return true;
            if (c == 0xE2 && i + 2 < t.size() && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9))
                return true;
            if (c == 0xEF && i + 2 < t.size() && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))
                return true;
        }
        return false;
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
        if (cp == 0x2028 || cp == 0x2029)
            return cp - 0x2028 + 0xA8;
        return cp & 0xFF; // C0, DEL and C1 as they are, U+FFFE and U+FFFF at 0xFE and 0xFF
    }
    static char32_t originalOf(char32_t low)
    {
        if (low == 0xA8 || low == 0xA9)
            return low - 0xA8 + 0x2028;
        if (low == 0xFE || low == 0xFF)
            return 0xFF00 | low;
        return low;
    }

    static bool isRefused(char32_t cp)
    {
        return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028
            || cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF;
    }

    /// Calls fn(code point, offset, length) for every character of valid UTF-8.
    template <typename Fn> static void forEachPoint(std::string_view t, Fn&& fn)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(t.data());
        size_t i = 0;
        while (i < t.size()) {
            const unsigned char c = s[i];
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            length = std::min(length, t.size() - i);
            char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < length; ++k)
                cp = (cp << 6) | (s[i + k] & 0x3F);
            fn(cp, i, length);
            i += length;
        }
    }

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

    char32_t m_base = 0;
    std::string m_text;
};

/// Reads the parser's first document into the builder.
void readEvents(EventParser& parser, const ControlStandIns& standIns, PlainBuilder& builder)
{
    for (;;) {
        Event e;
        if (!parser.next(e.event))
            parser.fail();
        const Mark mark { e.event.start_mark.line, e.event.start_mark.column };
        switch (e.event.type) {
        case YAML_SCALAR_EVENT: {
            const auto& s = e.event.data.scalar;
            std::string value(text(s.value), s.length);
            standIns.restore(value);
            builder.scalar(mark, text(s.anchor), text(s.tag), s.style == YAML_PLAIN_SCALAR_STYLE, std::move(value));
            break;
        }
        case YAML_ALIAS_EVENT:
            builder.alias(mark, text(e.event.data.alias.anchor));
            break;
        case YAML_SEQUENCE_START_EVENT:
            builder.open(false, mark, text(e.event.data.sequence_start.anchor));
            break;
        case YAML_MAPPING_START_EVENT:
            builder.open(true, mark, text(e.event.data.mapping_start.anchor));
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            builder.close();
            break;
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
            return;
        default:
            break;
        }
    }
}

/// Reads the first document of UTF-8 text into the builder.
void readFirstDocument(std::string_view utf8, PlainBuilder& builder)
{
    ControlStandIns standIns;
    EventParser parser(standIns.prepare(utf8));
    readEvents(parser, standIns, builder);
}

/// A source's text in pieces of whole characters, without the byte-order
/// mark it may start with.
class Utf8Pieces {
public:
    explicit Utf8Pieces(TextSource& source)
        : m_source(source)
        , m_buffer(kPiece + 3, '\0')
    { }

    /// The next piece; empty at the end of the text.
    std::string_view next()
    {
        for (;;) {
            // What the last piece left of a character it cut goes first.
            std::memmove(m_buffer.data(), m_buffer.data() + m_cut, m_carry);
            const size_t got = m_source.read(m_buffer.data() + m_carry, kPiece);
            if (got == 0) {
                m_cut = 0;
                return {};
            }
            const size_t n = m_carry + got;
            const std::string_view all(m_buffer.data(), n);
            size_t start = 0;
            if (m_atStart) {
                if (n < 3 && std::string_view(kMark).starts_with(all)) {
                    m_cut = 0, m_carry = n;
                    continue;
                }
                m_atStart = false;
                start = all.starts_with(kMark) ? 3 : 0;
            }
            m_cut = cutAt(all, start);
            m_carry = n - m_cut;
            if (m_cut > start)
                return all.substr(start, m_cut - start);
        }
    }

    /// After the end: whether the text ended inside a character.
    bool endedInsideACharacter() const { return m_carry > 0; }

private:
    static constexpr size_t kPiece = 64 * 1024;
    static constexpr const char* kMark = "\xEF\xBB\xBF";

    /// Where the last whole character of `text` (from `start`) ends.
    static size_t cutAt(std::string_view text, size_t start)
    {
        size_t lead = text.size();
        for (int back = 0; back < 3 && lead > start && (text[lead - 1] & 0xC0) == 0x80; ++back)
            --lead;
        if (lead == start)
            return text.size();
        const auto c = static_cast<unsigned char>(text[lead - 1]);
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return lead - 1 + length > text.size() ? lead - 1 : text.size();
    }

    TextSource& m_source;
    std::string m_buffer;
    size_t m_cut = 0;
    size_t m_carry = 0;
    bool m_atStart = true;
};

/// What the reading needs to know of the whole text before it starts.
struct TextFacts {
    size_t size = 0;
    bool holdsRefused = false;
    ControlStandIns::Blocks usedBlocks {};
};

/// One pass over the source: the facts, or none when the text is one to be
/// read whole (see yamlToPlainStreamed).
std::optional<TextFacts> scanText(TextSource& source)
{
    TextFacts facts;
    Utf8Pieces pieces(source);
    bool blank = true;
    for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
        // The first bytes tell UTF-16 and UTF-32 (a zero byte) and JSON.
        for (size_t i = 0; facts.size + i < 4 && i < piece.size(); ++i)
            if (piece[i] == '\0')
                return std::nullopt;
        if (blank) {
            const auto first = piece.find_first_not_of(" \t\r\n");
            if (first != std::string_view::npos && (piece[first] == '{' || piece[first] == '['))
                return std::nullopt;
            blank = piece.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
        }
        // Both checks the whole-text reading makes.
        if (!QByteArrayView(piece).isValidUtf8() || !isValidUtf8(piece))
            return std::nullopt;
        facts.size += piece.size();
        if (!facts.holdsRefused)
            facts.holdsRefused = ControlStandIns::holdsRefused(piece);
        ControlStandIns::markUsedBlocks(piece, facts.usedBlocks);
    }
    if (blank || pieces.endedInsideACharacter())
        return std::nullopt;
    return facts;
}

/// libyaml's input from a source, its refused characters replaced piece by
/// piece.
class SourceFeed {
public:
    SourceFeed(TextSource& source, const ControlStandIns& standIns)
        : m_pieces(source)
        , m_standIns(standIns)
    { }

    static int read(void* data, unsigned char* buffer, size_t size, size_t* sizeRead)
    {
        auto& feed = *static_cast<SourceFeed*>(data);
        // Exceptions stop here: libyaml is C. The parser passes this one on.
        try {
            *sizeRead = feed.fill(reinterpret_cast<char*>(buffer), size);
            return 1;
        } catch (...) {
            feed.m_error = std::current_exception();
            return 0;
        }
    }

    /// Reads the rest of the text, which ends the source's own checks.
    void drain()
    {
        while (!m_pieces.next().empty()) { }
    }

    const std::exception_ptr* error() const { return &m_error; }

private:
    /// As much as asked for, as the text itself would give: libyaml reads
    /// ahead by what it gets.
    size_t fill(char* out, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            if (m_rest.empty()) {
                const std::string_view piece = m_pieces.next();
                if (piece.empty())
                    break;
                m_rest = m_standIns.active() ? m_standIns.substitute(piece, m_converted) : piece;
            }
            const size_t n = std::min(size - done, m_rest.size());
            std::memcpy(out + done, m_rest.data(), n);
            m_rest.remove_prefix(n);
            done += n;
        }
        return done;
    }

    Utf8Pieces m_pieces;
    const ControlStandIns& m_standIns;
    std::string m_converted;
    std::string_view m_rest;
    std::exception_ptr m_error;
};

} // namespace

namespace {

/// The text as UTF-8 the reader takes: `repaired` holds it where it had to
/// be converted.
std::string_view asUtf8(std::string_view text, std::string& repaired)
{
    // UTF-16 and UTF-32 text (known by its byte-order mark) becomes UTF-8
    // first: the UTF-8 repair would garble it, and a broken unit becomes a
    // replacement character like any invalid byte.
    if (const auto encoding = wideEncoding(text)) {
        QStringDecoder decode(*encoding);
        repaired = QString(decode(QByteArrayView(text.data(), qsizetype(text.size())))).toStdString();
        text = repaired;
    } else if (!isValidUtf8(text)) {
        repaired = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
        text = repaired;
    }
    return text;
}

/// Copies made by aliases are charged by their values and their bytes: a
/// real profile stays far below either, a small hostile one cannot expand
/// into gigabytes.
PlainBuilder builderFor(const YamlRules& rules, size_t textSize)
{
    return PlainBuilder(rules, std::max<size_t>(1'000'000, textSize), 4 * textSize + 32 * 1024 * 1024);
}

} // namespace

Json yamlToPlain(std::string_view text)
{
    std::string repaired;
    text = asUtf8(text, repaired);
    if (auto json = strictJson(text))
        return std::move(*json);
    return yamlToPlainWith(text, profileRules());
}

Json yamlNodeSkeleton(std::string_view text, const std::function<bool(const Json&)>& isReal)
{
    std::string repaired;
    const std::string_view utf8 = asUtf8(text, repaired);
    if (auto json = strictJson(utf8))
        return std::move(*json);
    try {
        PlainBuilder builder = builderFor(profileRules(), utf8.size());
        builder.keepOnlyNodes(&isReal);
        readFirstDocument(utf8, builder);
        return builder.take();
    } catch (const NeedsWholeDocument&) {
        return yamlToPlainWith(utf8, profileRules());
    }
}

Json yamlToPlainWith(std::string_view utf8, const YamlRules& rules)
{
    PlainBuilder builder = builderFor(rules, utf8.size());
    readFirstDocument(utf8, builder);
    return builder.take();
}

std::optional<Json> yamlToPlainStreamed(TextSource& source)
{
    const auto facts = scanText(source);
    if (!facts)
        return std::nullopt;
    ControlStandIns standIns;
    if (facts->holdsRefused)
        standIns.choose(facts->usedBlocks);
    source.restart();
    PlainBuilder builder = builderFor(profileRules(), facts->size);
    SourceFeed feed(source, standIns);
    EventParser parser(&SourceFeed::read, &feed, feed.error());
    try {
        readEvents(parser, standIns, builder);
    } catch (const YamlDocumentError&) {
        // Bytes that changed since the first pass checked them may be what
        // does not read: the source's own check at its end speaks first.
        feed.drain();
        throw;
    }
    feed.drain();
    return builder.take();
}

const char* plainKind(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return "map";
    case Json::value_t::array:
        return "list";
    case Json::value_t::string:
        return "text";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::boolean:
        return "bool";
    default:
        return "null";
    }
}

} // namespace kestivo
