#include "common/json_reader.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestivo {

JsonTooDeep::JsonTooDeep()
    : JsonRefused("JSON nested too deeply")
{ }

JsonTooLarge::JsonTooLarge()
    : JsonRefused("JSON holds too many values")
{ }

JsonLimits JsonLimits::scaledTo(size_t textBytes, int maxDepth)
{
    return { maxDepth, std::max(kMaxJsonValues, textBytes / 8) };
}

namespace {

using Member = std::pair<std::string, Json>;
/// Gathered members and items grow in blocks: nothing is moved as they grow,
/// and the blocks are freed one by one as their entries move on.
using Members = std::deque<Member>;
using Items = std::deque<Json>;

/// The positions of an object's members by key: open addressing in a table
/// kept at most half full, rebuilt from the members when it grows. The keys
/// stay where they are; the hash is seeded per process, so keys chosen to
/// collide cannot turn the lookups back into a linear search.
class KeyIndex {
public:
    /// Positions are kept in 32 bits; an object never comes near that.
    static constexpr size_t kMaxMembers = std::numeric_limits<std::uint32_t>::max() - 1;

    bool empty() const { return m_slots.empty(); }

    void build(const Members& members) { rehash(members, std::max<size_t>(64, std::bit_ceil(members.size() * 2))); }

    std::optional<size_t> find(const Members& members, std::string_view key) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = m_slots[slot];
            if (entry == 0)
                return std::nullopt;
            if (members[entry - 1].first == key)
                return entry - 1;
        }
    }

    /// Takes in the last member, which find did not find.
    void addLast(const Members& members)
    {
        if (members.size() * 2 > m_slots.size())
            rehash(members, m_slots.size() * 2);
        else
            place(members.back().first, std::uint32_t(members.size()));
    }

    void clear() { std::vector<std::uint32_t>().swap(m_slots); }

private:
    size_t hashOf(std::string_view key) const
    {
        return qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_seed);
    }

    /// entry is the member's position + 1; 0 marks a free slot.
    void place(std::string_view key, std::uint32_t entry)
    {
        const size_t mask = m_slots.size() - 1;
        size_t slot = hashOf(key) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = entry;
    }

    void rehash(const Members& members, size_t slots)
    {
        m_slots.assign(slots, 0);
        for (size_t i = 0; i < members.size(); ++i)
            place(members[i].first, std::uint32_t(i + 1));
    }

    std::vector<std::uint32_t> m_slots;
    size_t m_seed = QHashSeed::globalSeed();
};

/// Builds the value from nlohmann's parse events. An array or object is
/// gathered at its nesting level and moved into storage of its exact size
/// when it ends: the ordered map's own growth would copy every member it
/// holds (its keys are const, so its members cannot move) and leave up to
/// half of it unused. Only one array or object is open at each level, so
/// siblings reuse the level.
class TreeBuilder : public JsonSaxTypes {
public:
    explicit TreeBuilder(const JsonLimits& limits)
        : m_limits(limits)
    { }

    Json take() { return std::move(m_root); }

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(value)); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& name)
    {
        m_levels[m_open - 1].key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    /// Text that is not JSON fails as nlohmann's parser fails on it.
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    /// Up to this many members a key is looked for in order.
    static constexpr size_t kLinearMembers = 16;

    struct Level {
        bool isObject = false;
        Items items;
        Members members;
        KeyIndex index;
        std::string key;
    };

    void count()
    {
        if (++m_values > m_limits.maxValues)
            throw JsonTooLarge();
    }

    bool put(Json value)
    {
        count();
        add(std::move(value));
        return true;
    }

    bool open(bool isObject)
    {
        count();
        if (m_open >= size_t(std::max(m_limits.maxDepth, 0)))
            throw JsonTooDeep();
        if (m_levels.size() == m_open)
            m_levels.emplace_back();
        m_levels[m_open++].isObject = isObject;
        return true;
    }

    bool close()
    {
        Level& level = m_levels[m_open - 1];
        Json value;
        if (level.isObject) {
            level.index.clear();
            value = Json::object();
            auto& object = value.get_ref<Json::object_t&>();
            object.reserve(level.members.size());
            for (; !level.members.empty(); level.members.pop_front()) {
                auto& [name, member] = level.members.front();
                object.emplace_back(std::move(name), std::move(member));
            }
        } else {
            value = Json::array();
            auto& array = value.get_ref<Json::array_t&>();
            array.reserve(level.items.size());
            for (; !level.items.empty(); level.items.pop_front())
                array.push_back(std::move(level.items.front()));
        }
        --m_open;
        add(std::move(value));
        return true;
    }

    void add(Json value)
    {
        if (m_open == 0) {
            m_root = std::move(value);
            return;
        }
        Level& top = m_levels[m_open - 1];
        if (!top.isObject) {
            top.items.push_back(std::move(value));
            return;
        }
        if (const auto at = find(top)) {
            top.members[*at].second = std::move(value);
            return;
        }
        if (top.members.size() >= KeyIndex::kMaxMembers)
            throw JsonTooLarge();
        top.members.emplace_back(std::move(top.key), std::move(value));
        if (!top.index.empty())
            top.index.addLast(top.members);
    }

    /// The position of the pending key among the open object's members.
    static std::optional<size_t> find(Level& level)
    {
        if (level.index.empty()) {
            if (level.members.size() < kLinearMembers) {
                for (size_t i = 0; i < level.members.size(); ++i) {
                    if (level.members[i].first == level.key)
                        return i;
                }
                return std::nullopt;
            }
            level.index.build(level.members);
        }
        return level.index.find(level.members, level.key);
    }

    JsonLimits m_limits;
    size_t m_values = 0;
    /// m_levels[0 .. m_open) are the arrays and objects open now, outermost
    /// first; a deque, so that opening a deeper level never moves the others.
    std::deque<Level> m_levels;
    size_t m_open = 0;
    Json m_root;
};

} // namespace

Json readJson(std::string_view text, const JsonLimits& limits)
{
    TreeBuilder builder(limits);
    Json::sax_parse(text.data(), text.data() + text.size(), &builder);
    return builder.take();
}

std::optional<Json> readJsonOrNothing(std::string_view text, const JsonLimits& limits)
{
    try {
        return readJson(text, limits);
    } catch (const Json::exception&) {
    } catch (const JsonRefused&) { }
    return std::nullopt;
}

} // namespace kestivo
