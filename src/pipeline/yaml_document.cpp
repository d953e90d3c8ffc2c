#include "pipeline/yaml_document.h"

#include "common/config_document.h"
#include "common/json_reader.h"

#include <QString>
#include <QStringDecoder>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <streambuf>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestivo {

namespace {

/// Deeper than any real profile; the YAML reader refuses such nesting too.
constexpr int maxJsonNesting = 1000;

bool isValidUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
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

class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text)
    {
        auto* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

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

/// A plain scalar typed by the YAML 1.2 core schema.
Json resolvePlain(const std::string& text)
{
    if (text.empty())
        return nullptr;
    const char first = text.front();
    const bool mayBeSpecial = isDigit(first) || first == '-' || first == '+' || first == '.' || first == '~'
        || first == 'n' || first == 'N' || first == 't' || first == 'T' || first == 'f' || first == 'F';
    if (!mayBeSpecial || text.size() > 64)
        return text;
    if (text == "~" || text == "null" || text == "Null" || text == "NULL")
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    std::string_view t(text);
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
            return text; // beyond 64 bits: kept as written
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
    return text;
}

Json resolveScalar(const std::string& tag, const std::string& value)
{
    // "!" marks a quoted or block scalar; "?" a plain one.
    if (tag == "!" || tag == "tag:yaml.org,2002:str")
        return value;
    return resolvePlain(value);
}

/// What a value costs: the values it holds and the bytes of its texts (keys
/// included). An alias costs what its anchor cost, since it becomes a copy.
struct Cost {
    size_t values = 0;
    size_t bytes = 0;
};

/// Builds the document from the reader's events. A list or map is gathered
/// in a scratch buffer kept for its nesting level and moved into storage of
/// its exact size when it ends: growing the document's own containers would
/// leave up to half of each unused and, freed along the way, scattered holes
/// of their earlier sizes. The scratch buffers are reused by every sibling of
/// the same level, so they grow only to the longest list or map at a level.
/// A map gets room for one member more than it was read with: the launch
/// steps add a key to every node, and a full map must be copied whole to take
/// one (the ordered map's keys are const, so its members cannot be moved).
class PlainBuilder : public YAML::EventHandler {
public:
    PlainBuilder(size_t valueBudget, size_t byteBudget)
        : m_valueBudget(valueBudget)
        , m_byteBudget(byteBudget)
    { }

    Json take() { return std::move(m_root); }

    void OnDocumentStart(const YAML::Mark&) override { }
    void OnDocumentEnd() override { }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        charge({ 1, 0 }, mark);
        emit(Json(nullptr), anchor, { 1, 0 }, mark);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        if (anchor >= m_anchors.size() || !m_anchors[anchor])
            fail(mark, "alias to an anchor that is not complete (recursive alias)");
        // Charged before the copy is made, so a refused alias never allocates.
        charge(m_anchorCosts[anchor], mark);
        emit(Json(*m_anchors[anchor]), 0, {}, mark);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override
    {
        const Cost cost { 1, value.size() };
        charge(cost, mark);
        emit(resolveScalar(tag, value), anchor, cost, mark);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        open(false, anchor, mark);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        open(true, anchor, mark);
    }
    void OnMapEnd() override { close(); }

private:
    using Index = std::unordered_map<std::string, size_t, doc::StringHash, std::equal_to<>>;
    using Member = std::pair<std::string, Json>;

    /// The gathered entries of the open list or map at one nesting level.
    struct Scratch {
        std::vector<Json> items;
        std::vector<Member> members;
    };

    struct Frame {
        bool isMap = false;
        YAML::anchor_t anchor = 0;
        YAML::Mark mark;
        Cost chargedAtStart;
        bool haveKey = false;
        std::string key;
        std::optional<Json> merge;
        std::unique_ptr<Index> index;
    };

    static constexpr size_t linearLimit = 16;
    static constexpr size_t largeScratch = 1024;

    [[noreturn]] static void fail(const YAML::Mark& mark, const std::string& what)
    {
        throw YamlDocumentError("profile YAML: " + what + " at line " + std::to_string(mark.line + 1) + ", column "
                                + std::to_string(mark.column + 1));
    }

    void charge(const Cost& cost, const YAML::Mark& mark)
    {
        m_charged.values += cost.values;
        m_charged.bytes += cost.bytes;
        if (m_charged.values > m_valueBudget || m_charged.bytes > m_byteBudget)
            fail(mark, "aliases expand beyond any real profile");
    }

    Scratch& scratchOfTop() { return m_scratch[m_stack.size() - 1]; }

    void open(bool isMap, YAML::anchor_t anchor, const YAML::Mark& mark)
    {
        charge({ 1, 0 }, mark);
        Frame frame;
        frame.isMap = isMap;
        frame.anchor = anchor;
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
        if (frame.isMap) {
            value = Json::object();
            auto& object = value.get_ref<Json::object_t&>();
            object.reserve(scratch.members.size() + 1);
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

    void emit(Json value, YAML::anchor_t anchor, const Cost& cost, const YAML::Mark& mark)
    {
        if (anchor) {
            // The anchor keeps a copy of its own, charged like an alias's:
            // anchors nested around one long text would otherwise keep one
            // copy of it per level.
            charge(cost, mark);
            if (m_anchors.size() <= anchor) {
                m_anchors.resize(anchor + 1);
                m_anchorCosts.resize(anchor + 1);
            }
            m_anchors[anchor] = value;
            m_anchorCosts[anchor] = { std::max<size_t>(cost.values, 1), cost.bytes };
        }
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame& top = m_stack.back();
        Scratch& scratch = scratchOfTop();
        if (!top.isMap) {
            scratch.items.push_back(std::move(value));
            return;
        }
        if (!top.haveKey) {
            top.key = value.is_string() ? std::move(value.get_ref<std::string&>()) : doc::textOf(value);
            top.haveKey = true;
            return;
        }
        top.haveKey = false;
        if (top.key == "<<") {
            top.merge = std::move(value);
            return;
        }
        if (const auto at = find(top, scratch.members, top.key))
            scratch.members[*at].second = std::move(value);
        else
            append(top, scratch.members, std::move(top.key), std::move(value));
    }

    size_t m_valueBudget;
    size_t m_byteBudget;
    Cost m_charged;
    std::vector<Frame> m_stack;
    std::vector<Scratch> m_scratch;
    std::vector<std::optional<Json>> m_anchors;
    std::vector<Cost> m_anchorCosts;
    Json m_root;
};

} // namespace

Json yamlToPlain(std::string_view text)
{
    // UTF-16 and UTF-32 text (known by its byte-order mark) becomes UTF-8
    // first: the UTF-8 repair would garble it, and a broken unit becomes a
    // replacement character like any invalid byte.
    std::string repaired;
    if (const auto encoding = wideEncoding(text)) {
        QStringDecoder decode(*encoding);
        repaired = QString(decode(QByteArrayView(text.data(), qsizetype(text.size())))).toStdString();
        text = repaired;
    } else if (!isValidUtf8(text)) {
        repaired = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
        text = repaired;
    }
    if (auto json = strictJson(text))
        return std::move(*json);
    ViewBuffer buffer(text);
    std::istream stream(&buffer);
    // Copies made by aliases are charged by their values and their bytes: a
    // real profile stays far below either, a small hostile one cannot expand
    // into gigabytes.
    PlainBuilder builder(std::max<size_t>(1'000'000, text.size()), 4 * text.size() + 32 * 1024 * 1024);
    try {
        YAML::Parser parser(stream);
        parser.HandleNextDocument(builder);
    } catch (const YAML::Exception& e) {
        throw YamlDocumentError("profile YAML syntax error at line " + std::to_string(e.mark.line + 1) + ", column "
                                + std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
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
