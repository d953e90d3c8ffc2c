/*
 * Runs the parser in event mode and keeps one string while everything else goes by. A key event
 * marks whether the next value is the wanted one, the value event that follows sets or clears the
 * result, and the depth tells top-level members from nested ones. A syntax error or too much
 * nesting stops the parse, and the caller then gets nothing.
 */
#include "common/json_string_member.h"

#include "common/json_reader.h"

namespace kestivo {

namespace {

/// Follows the parser's events and keeps only the wanted member's value;
/// nothing else of the document is stored.
class MemberReader : public JsonSaxTypes {
public:
    MemberReader(std::string_view key, int depthLimit)
        : m_key(key)
        , m_limit(depthLimit)
    { }

    std::optional<std::string> result() const { return m_isObject ? m_value : std::nullopt; }

    bool null() { return value(nullptr); }
    bool boolean(bool) { return value(nullptr); }
    bool number_integer(number_integer_t) { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) { return value(nullptr); }
    bool binary(binary_t&) { return value(nullptr); }
    bool string(string_t& text) { return value(&text); }

    bool start_object(std::size_t)
    {
        if (m_depth == 0)
            m_isObject = true;
        return open();
    }
    bool key(string_t& name)
    {
        m_atWanted = m_depth == 1 && name == m_key;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }

    // A number beyond a double arrives here too, not only bad syntax; returning false ends the
    // parse without throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        m_isObject = false;
        return false;
    }

private:
    /// A value at the wanted member replaces what an earlier one of the same
    /// name gave; only a string gives anything.
    bool value(string_t* text)
    {
        if (m_depth == 1 && m_atWanted) {
            // In {"data":"a","data":1} the number clears "a", so the last member decides.
            m_value = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
            m_atWanted = false;
        }
        return true;
    }
    bool open()
    {
        // Must run before the depth grows: an array or object at the wanted member, seen at depth
        // 1, clears an earlier string and the mark.
        value(nullptr);
        if (++m_depth > m_limit) {
            m_isObject = false;
            return false;
        }
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    std::string_view m_key;
    int m_limit;
    int m_depth = 0;
    bool m_isObject = false;
    bool m_atWanted = false;
    std::optional<std::string> m_value;
};

} // namespace

std::optional<std::string> jsonStringMember(std::string_view text, std::string_view key, int depthLimit)
{
    MemberReader reader(key, depthLimit);
    if (!Json::sax_parse(text, &reader))
        return std::nullopt;
    return reader.result();
}

} // namespace kestivo
