#include "core/facade/proxies_reply_reader.h"

#include "common/api_fallback.h"
#include "common/json_reader.h"

#include <QHash>
#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>

namespace kestivo {

namespace {

/// Pages of their own for a read's short-lived tables, given back whole when
/// it ends: from the heap they would leave holes among the groups' blocks.
class PagesResource : public std::pmr::memory_resource {
private:
    void* do_allocate(size_t bytes, size_t) override
    {
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return pages;
    }
    void do_deallocate(void* pages, size_t bytes, size_t) override { munmap(pages, bytes); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

/// The JSON kind of a value; absent for a key never written.
enum class Kind : std::uint8_t { absent, null, boolean, number, string, binary, array, object };

/// A value of an entry as far as the records read it: its kind, and its
/// text or flag. A value of another kind only ever fails a record's read,
/// whose message names no more than the kind.
struct Field {
    Kind kind = Kind::absent;
    bool flag = false;
    QString text;

    bool isText() const { return kind == Kind::string; }
    bool isTextOrNone() const { return kind == Kind::absent || kind == Kind::null || kind == Kind::string; }
    bool isFlagOrNone() const { return kind == Kind::absent || kind == Kind::null || kind == Kind::boolean; }
    std::optional<QString> optionalText() const { return isText() ? std::optional(text) : std::nullopt; }

    /// The value as the document held it, for the records' own read.
    Json json() const
    {
        switch (kind) {
        case Kind::boolean:
            return Json(flag);
        case Kind::number:
            return Json(0);
        case Kind::string:
            return Json(text);
        case Kind::binary:
            return Json::binary({});
        case Kind::array:
            return Json::array();
        case Kind::object:
            return Json::object();
        default:
            return Json(nullptr);
        }
    }

    /// Into obj at key, unless the key was never written.
    void addTo(Json& object, const char* key) const
    {
        if (kind != Kind::absent)
            object[key] = json();
    }
};

/// The fields only groups have; most entries are nodes without them.
struct GroupFields {
    Field hidden;
    Field testUrl;
    Field icon;
};

/// One key of the map: a node, a group or a built-in. An entry whose kind
/// is absent was only named in a member list so far.
struct Entry {
    std::uint32_t keyAt = 0;
    std::uint32_t keyLength = 0;
    Kind kind = Kind::absent;
    Field name;
    Field type;
    Field now;
    /// Its group fields' place + 1 among the read's; 0 for none.
    std::uint32_t groupFieldsAt = 0;
    /// The kind of "all", and when it is a list, where its members lie
    /// among the read's member lists (one list is read at a time).
    Kind allKind = Kind::absent;
    size_t allAt = 0;
    size_t allCount = 0;

    /// A key written again takes its last value, as in the document.
    void redefine(Kind valueKind)
    {
        kind = valueKind;
        name = type = now = Field();
        groupFieldsAt = 0;
        takeAll(Kind::absent, 0);
    }

    void takeAll(Kind valueKind, size_t at)
    {
        allKind = valueKind;
        allAt = at;
        allCount = 0;
    }
};

/// The entries by key: the keys' bytes one after another in one buffer and
/// an open-addressing table of positions kept at most half full, so a read
/// makes no block per key. The entries grow in blocks, so none is copied
/// as they grow. The hash is seeded per process, so keys chosen to collide
/// cannot turn the lookups into a linear search.
class EntryTable {
public:
    explicit EntryTable(std::pmr::memory_resource* memory)
        : m_entries(memory)
        , m_keys(memory)
        , m_slots(memory)
    { }

    std::pmr::deque<Entry>& entries() { return m_entries; }

    void clear()
    {
        m_entries.clear();
        m_keys.clear();
        m_slots.clear();
    }

    /// The entry of the key, added (not yet defined) when it is new.
    std::uint32_t entryOf(std::string_view key)
    {
        if (m_entries.size() * 2 >= m_slots.size())
            rehash(std::max<size_t>(64, m_slots.size() * 2));
        const size_t mask = m_slots.size() - 1;
        size_t slot = hashOf(key) & mask;
        for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            if (keyOf(m_entries[m_slots[slot] - 1]) == key)
                return m_slots[slot] - 1;
        }
        if (m_keys.size() + key.size() > std::numeric_limits<std::uint32_t>::max()
            || m_entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            throw JsonTooLarge();
        Entry& entry = m_entries.emplace_back();
        entry.keyAt = std::uint32_t(m_keys.size());
        entry.keyLength = std::uint32_t(key.size());
        m_keys.append(key);
        m_slots[slot] = std::uint32_t(m_entries.size());
        return std::uint32_t(m_entries.size() - 1);
    }

    /// The entry the map defines at the key.
    Entry* find(std::string_view key)
    {
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hashOf(key) & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            Entry& entry = m_entries[m_slots[slot] - 1];
            if (keyOf(entry) == key)
                return entry.kind == Kind::absent ? nullptr : &entry;
        }
        return nullptr;
    }

private:
    std::string_view keyOf(const Entry& entry) const
    {
        return std::string_view(m_keys).substr(entry.keyAt, entry.keyLength);
    }

    size_t hashOf(std::string_view key) const
    {
        return qHash(QByteArrayView(key.data(), qsizetype(key.size())), m_seed);
    }

    void rehash(size_t slots)
    {
        m_slots.assign(slots, 0);
        const size_t mask = slots - 1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t slot = hashOf(keyOf(m_entries[i])) & mask;
            while (m_slots[slot] != 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = std::uint32_t(i + 1);
        }
    }

    std::pmr::deque<Entry> m_entries;
    std::pmr::string m_keys;
    std::pmr::vector<std::uint32_t> m_slots;
    size_t m_seed = QHashSeed::globalSeed();
};

/// The keys of an entry the groups read.
enum class Key : std::uint8_t { other, name, type, now, hidden, testUrl, icon, all };

Key keyNamed(std::string_view key)
{
    static constexpr std::pair<std::string_view, Key> known[] = {
        { "name", Key::name },       { "type", Key::type }, { "now", Key::now }, { "hidden", Key::hidden },
        { "testUrl", Key::testUrl }, { "icon", Key::icon }, { "all", Key::all },
    };
    for (const auto& [text, value] : known) {
        if (text == key)
            return value;
    }
    return Key::other;
}

/// Follows nlohmann's parse events, bounded as readJson bounds the same
/// text: every value counts, arrays and objects included, and nesting is
/// limited. Only the reply's "proxies" map is taken in.
class ReplyReader : public JsonSaxTypes {
public:
    ReplyReader(const JsonLimits& limits, std::pmr::memory_resource* memory)
        : m_limits(limits)
        , m_table(memory)
        , m_members(memory)
        , m_groupFields(memory)
        , m_texts(0, TextHash(), std::equal_to<QString>(), memory)
    { }

    bool null() { return scalar(Kind::null); }
    bool boolean(bool value)
    {
        m_flag = value;
        return scalar(Kind::boolean);
    }
    bool number_integer(number_integer_t) { return scalar(Kind::number); }
    bool number_unsigned(number_unsigned_t) { return scalar(Kind::number); }
    bool number_float(number_float_t, const string_t&) { return scalar(Kind::number); }
    bool string(string_t& value)
    {
        m_text = &value;
        return scalar(Kind::string);
    }
    bool binary(binary_t&) { return scalar(Kind::binary); }

    bool start_object(std::size_t) { return open(Kind::object); }
    bool start_array(std::size_t) { return open(Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name)
    {
        switch (m_levels.back()) {
        case Level::reply:
            m_pendingIsMap = name == "proxies";
            break;
        case Level::map:
            m_pendingEntry = m_table.entryOf(name);
            break;
        case Level::entry:
            m_pendingKey = keyNamed(name);
            break;
        default:
            break;
        }
        return true;
    }

    /// Text that is not JSON fails as nlohmann's parser fails on it.
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

    bool hasMap() const { return m_hasMap; }
    EntryTable& table() { return m_table; }
    const std::pmr::deque<std::uint32_t>& members() const { return m_members; }
    const GroupFields* groupFieldsOf(const Entry& entry) const
    {
        return entry.groupFieldsAt == 0 ? nullptr : &m_groupFields[entry.groupFieldsAt - 1];
    }

private:
    /// What an open array or object is to the read.
    enum class Level : std::uint8_t { reply, map, entry, members, skipped };

    void count()
    {
        if (++m_values > m_limits.maxValues)
            throw JsonTooLarge();
    }

    bool open(Kind kind)
    {
        count();
        if (m_levels.size() >= size_t(std::max(m_limits.maxDepth, 0)))
            throw JsonTooDeep();
        m_levels.push_back(levelOf(kind));
        return true;
    }

    bool close()
    {
        m_levels.pop_back();
        return true;
    }

    /// Takes the value in where it belongs and gives the level it opens.
    Level levelOf(Kind kind)
    {
        if (m_levels.empty())
            return kind == Kind::object ? Level::reply : Level::skipped;
        switch (m_levels.back()) {
        case Level::reply:
            if (!m_pendingIsMap)
                return Level::skipped;
            takeMap(kind == Kind::object);
            return kind == Kind::object ? Level::map : Level::skipped;
        case Level::map:
            m_entry = m_pendingEntry;
            m_table.entries()[m_entry].redefine(kind);
            return kind == Kind::object ? Level::entry : Level::skipped;
        case Level::entry: {
            Entry& entry = m_table.entries()[m_entry];
            if (m_pendingKey == Key::all) {
                entry.takeAll(kind, m_members.size());
                return kind == Kind::array ? Level::members : Level::skipped;
            }
            setField(entry, kind);
            return Level::skipped;
        }
        default:
            return Level::skipped;
        }
    }

    bool scalar(Kind kind)
    {
        count();
        if (m_levels.empty())
            return true;
        switch (m_levels.back()) {
        case Level::reply:
            if (m_pendingIsMap)
                takeMap(false);
            break;
        case Level::map:
            m_table.entries()[m_pendingEntry].redefine(kind);
            break;
        case Level::entry: {
            Entry& entry = m_table.entries()[m_entry];
            if (m_pendingKey == Key::all) {
                entry.takeAll(kind, m_members.size());
            } else {
                setField(entry, kind);
            }
            break;
        }
        case Level::members:
            // Names that are not texts, and the client's own, are no members.
            if (kind == Kind::string && !ApiFallback::isInternalName(std::string_view(*m_text))) {
                m_members.push_back(m_table.entryOf(*m_text));
                ++m_table.entries()[m_entry].allCount;
            }
            break;
        case Level::skipped:
            break;
        }
        return true;
    }

    /// A "proxies" key written again takes its last value.
    void takeMap(bool isObject)
    {
        m_table.clear();
        m_hasMap = isObject;
    }

    void setField(Entry& entry, Kind kind)
    {
        Field* field = nullptr;
        switch (m_pendingKey) {
        case Key::name:
            field = &entry.name;
            break;
        case Key::type:
            field = &entry.type;
            break;
        case Key::now:
            field = &entry.now;
            break;
        case Key::hidden:
        case Key::testUrl:
        case Key::icon: {
            if (entry.groupFieldsAt == 0) {
                m_groupFields.emplace_back();
                entry.groupFieldsAt = std::uint32_t(m_groupFields.size());
            }
            GroupFields& fields = m_groupFields[entry.groupFieldsAt - 1];
            field = m_pendingKey == Key::hidden ? &fields.hidden
                : m_pendingKey == Key::testUrl  ? &fields.testUrl
                                                : &fields.icon;
            break;
        }
        default:
            return;
        }
        field->kind = kind;
        field->flag = kind == Kind::boolean && m_flag;
        field->text = kind == Kind::string ? shared(*m_text) : QString();
    }

    /// Equal texts share one buffer: a node's type, a group's current
    /// member and the member's name.
    QString shared(std::string_view utf8)
    {
        return *m_texts.insert(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).first;
    }

    struct TextHash {
        size_t operator()(const QString& text) const { return qHash(text, QHashSeed::globalSeed()); }
    };

    JsonLimits m_limits;
    size_t m_values = 0;
    std::vector<Level> m_levels;
    EntryTable m_table;
    std::pmr::deque<std::uint32_t> m_members;
    std::pmr::vector<GroupFields> m_groupFields;
    std::pmr::unordered_set<QString, TextHash> m_texts;
    bool m_hasMap = false;
    bool m_pendingIsMap = false;
    std::uint32_t m_pendingEntry = 0;
    std::uint32_t m_entry = 0;
    Key m_pendingKey = Key::other;
    bool m_flag = false;
    const string_t* m_text = nullptr;
};

/// The groups and members of the read entries, each member made once for
/// every group that lists it; groups listing the same members in the same
/// order share one list.
class GroupBuilder {
public:
    GroupBuilder(ReplyReader& reader, std::pmr::memory_resource* memory)
        : m_reader(reader)
        , m_table(reader.table())
        , m_members(m_table.entries().size(), memory)
    { }

    QList<Group> groups()
    {
        QList<Group> groups;
        const Entry* global = m_table.find("GLOBAL");
        if (!global || global->kind != Kind::object || global->allKind != Kind::array)
            return groups;
        const QStringList& kinds = enumNames<GroupType>();
        std::vector<const Entry*> listed { global };
        for (size_t at = global->allAt; at < global->allAt + global->allCount; ++at) {
            const Entry& entry = m_table.entries()[m_reader.members()[at]];
            if (entry.kind == Kind::object && entry.type.isText() && kinds.contains(entry.type.text))
                listed.push_back(&entry);
        }
        groups.reserve(qsizetype(listed.size()));
        for (const Entry* entry : listed) {
            Group group = groupOf(*entry);
            group.all = membersOf(*entry);
            groups.append(std::move(group));
        }
        return groups;
    }

private:
    /// A group's own fields, without its members.
    Group groupOf(const Entry& entry) const
    {
        static const GroupFields none;
        const GroupFields* own = m_reader.groupFieldsOf(entry);
        const GroupFields& fields = own ? *own : none;
        const std::optional<GroupType> type
            = entry.type.isText() ? enumFromJsonName<GroupType>(entry.type.text) : std::nullopt;
        if (entry.kind == Kind::object && type && entry.name.isText() && entry.now.isTextOrNone()
            && fields.hidden.isFlagOrNone() && fields.testUrl.isTextOrNone() && fields.icon.isTextOrNone()) {
            Group group;
            group.type = *type;
            group.now = entry.now.optionalText();
            if (fields.hidden.kind == Kind::boolean)
                group.hidden = fields.hidden.flag;
            group.testUrl = fields.testUrl.optionalText();
            group.icon = fields.icon.text;
            group.name = entry.name.text;
            return group;
        }
        // Refused or unusual: the record's own read gives its answer.
        Json object = Json::object();
        entry.type.addTo(object, "type");
        entry.now.addTo(object, "now");
        fields.hidden.addTo(object, "hidden");
        fields.testUrl.addTo(object, "testUrl");
        fields.icon.addTo(object, "icon");
        entry.name.addTo(object, "name");
        return Group::fromJson(object);
    }

    static Proxy proxyOf(const Entry& entry)
    {
        if (entry.kind == Kind::object && entry.name.isText() && entry.type.isText() && entry.now.isTextOrNone())
            return Proxy { entry.name.text, entry.type.text, entry.now.optionalText() };
        Json value = Field { entry.kind, false, {} }.json();
        if (entry.kind == Kind::object) {
            entry.name.addTo(value, "name");
            entry.type.addTo(value, "type");
            entry.now.addTo(value, "now");
        }
        return Proxy::fromJson(value);
    }

    const Proxy* memberAt(std::uint32_t index)
    {
        const Entry& entry = m_table.entries()[index];
        if (entry.kind == Kind::absent)
            return nullptr;
        std::optional<Proxy>& member = m_members[index];
        if (!member) {
            try {
                member = proxyOf(entry);
            } catch (const std::exception& e) {
                throw std::invalid_argument(std::string("Group.all: ") + e.what());
            }
        }
        return &*member;
    }

    QList<Proxy> membersOf(const Entry& entry)
    {
        QList<Proxy> members;
        if (entry.allKind != Kind::array)
            return members;
        members.reserve(qsizetype(entry.allCount));
        for (size_t at = entry.allAt; at < entry.allAt + entry.allCount; ++at) {
            if (const Proxy* member = memberAt(m_reader.members()[at]))
                members.append(*member);
        }
        return shared(std::move(members));
    }

    /// An earlier group's list when it holds the same members in order.
    QList<Proxy> shared(QList<Proxy> members)
    {
        size_t key = 0;
        for (const Proxy& member : members)
            key = qHash(member, key);
        for (auto known = m_lists.constFind(key); known != m_lists.constEnd() && known.key() == key; ++known) {
            if (*known == members)
                return *known;
        }
        m_lists.insert(key, members);
        return members;
    }

    ReplyReader& m_reader;
    EntryTable& m_table;
    std::pmr::vector<std::optional<Proxy>> m_members;
    QMultiHash<size_t, QList<Proxy>> m_lists;
};

} // namespace

QList<Group> readProxiesReply(std::string_view reply)
{
    PagesResource pages;
    std::pmr::monotonic_buffer_resource memory(size_t(1) << 18, &pages);
    ReplyReader reader(JsonLimits::scaledTo(reply.size()), &memory);
    try {
        Json::sax_parse(reply.data(), reply.data() + reply.size(), &reader);
    } catch (const Json::exception&) {
        return {};
    } catch (const JsonRefused&) {
        return {};
    }
    if (!reader.hasMap())
        return {};
    return GroupBuilder(reader, &memory).groups();
}

} // namespace kestivo
