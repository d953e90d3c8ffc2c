#pragma once

// The text type of the client's JSON document. A document holds hundreds of
// thousands of short texts (names, types, ports as text, rule strings), and
// std::string spends 32 bytes on each, plus a 48-byte heap chunk per value
// when it sits inside a JSON value. This one is 16 bytes: up to 15 bytes of
// text live in the object itself, longer text in a single heap block sized to
// fit. Text grown by appending (the JSON lexer's buffer, dump's output)
// reserves room in powers of two, as std::string does; a copy is exact again.
//
// The interface is the part of std::string that nlohmann's basic_json and the
// client's code use; it reads as a std::string_view and converts to
// std::string where the code needs one.

#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kestivo {

class CompactString;

/// What a CompactString compares with, as text.
template <typename T>
concept ComparableText
    = std::same_as<T, CompactString> || std::same_as<T, std::string> || std::same_as<T,
                                                                                     std::string_view> || std::same_as
    < std::decay_t<T>,
const char* > || std::same_as<std::decay_t<T>, char*>;

class CompactString {
public:
    using traits_type = std::char_traits<char>;
    using value_type = char;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = char&;
    using const_reference = const char&;
    using pointer = char*;
    using const_pointer = const char*;
    using iterator = char*;
    using const_iterator = const char*;

    static constexpr size_type npos = static_cast<size_type>(-1);
    /// The longest text kept inside the object.
    static constexpr size_type kInlineCapacity = 15;

    CompactString() noexcept { setInlineSize(0); }
    CompactString(const char* text)
        : CompactString(std::string_view(text))
    { }
    CompactString(const char* text, size_type length)
        : CompactString(std::string_view(text, length))
    { }
    CompactString(std::string_view text) { assign(text.data(), text.size()); }
    CompactString(const std::string& text)
        : CompactString(std::string_view(text))
    { }
    CompactString(size_type count, char c);
    template <typename InputIt, typename = decltype(*std::declval<InputIt&>()),
              typename = decltype(++std::declval<InputIt&>())>
    CompactString(InputIt first, InputIt last)
        : CompactString()
    {
        for (; first != last; ++first)
            push_back(static_cast<char>(*first));
    }
    CompactString(const CompactString& other)
        : CompactString(std::string_view(other))
    { }
    CompactString(CompactString&& other) noexcept
    {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.setInlineSize(0);
    }
    ~CompactString() { release(); }

    CompactString& operator=(const CompactString& other)
    {
        if (this != &other)
            assignOver(other.data(), other.size());
        return *this;
    }
    CompactString& operator=(CompactString&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
            other.setInlineSize(0);
        }
        return *this;
    }
    CompactString& operator=(std::string_view text) { return assignOver(text.data(), text.size()); }
    CompactString& operator=(const std::string& text) { return assignOver(text.data(), text.size()); }
    CompactString& operator=(const char* text) { return *this = std::string_view(text); }
    CompactString& operator=(char c) { return assignOver(&c, 1); }
    CompactString& assign(std::string_view text) { return assignOver(text.data(), text.size()); }

    operator std::string_view() const noexcept { return { data(), size() }; }
    /// A std::string of the same text, for code and interfaces that take one.
    operator std::string() const { return std::string(data(), size()); }
    std::string str() const { return std::string(data(), size()); }

    const char* data() const noexcept { return isHeap() ? heapData() : m_bytes; }
    char* data() noexcept { return isHeap() ? heapData() : m_bytes; }
    const char* c_str() const noexcept { return data(); }
    size_type size() const noexcept { return isHeap() ? heapSize() : kInlineCapacity - tag(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    size_type capacity() const noexcept;
    size_type max_size() const noexcept { return kSizeMask - 1; }

    char& operator[](size_type i) noexcept { return data()[i]; }
    const char& operator[](size_type i) const noexcept { return data()[i]; }
    char& at(size_type i);
    const char& at(size_type i) const;
    char& front() noexcept { return data()[0]; }
    const char& front() const noexcept { return data()[0]; }
    char& back() noexcept { return data()[size() - 1]; }
    const char& back() const noexcept { return data()[size() - 1]; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    void clear() noexcept { setSize(0); }
    void push_back(char c)
    {
        const auto n = size();
        if (n + 1 > capacity())
            grow(n + 1);
        data()[n] = c;
        setSize(n + 1);
    }
    void pop_back() noexcept { setSize(size() - 1); }
    CompactString& append(const char* text, size_type length);
    CompactString& append(std::string_view text) { return append(text.data(), text.size()); }
    CompactString& append(const char* text) { return append(std::string_view(text)); }
    CompactString& append(size_type count, char c);
    CompactString& operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    CompactString& operator+=(std::string_view text) { return append(text); }
    CompactString& operator+=(const char* text) { return append(text); }
    CompactString& operator+=(const std::string& text) { return append(text); }
    CompactString& operator+=(const CompactString& text) { return append(std::string_view(text)); }
    void reserve(size_type wanted);
    void resize(size_type length, char c = '\0');
    void shrink_to_fit();
    void swap(CompactString& other) noexcept
    {
        char keep[sizeof m_bytes];
        std::memcpy(keep, m_bytes, sizeof m_bytes);
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        std::memcpy(other.m_bytes, keep, sizeof m_bytes);
    }

    size_type find(std::string_view text, size_type pos = 0) const noexcept { return view().find(text, pos); }
    size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
    size_type find(const char* text, size_type pos = 0) const noexcept { return view().find(text, pos); }
    size_type rfind(std::string_view text, size_type pos = npos) const noexcept { return view().rfind(text, pos); }
    size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
    size_type find_first_of(std::string_view set, size_type pos = 0) const noexcept
    {
        return view().find_first_of(set, pos);
    }
    size_type find_first_of(char c, size_type pos = 0) const noexcept { return view().find_first_of(c, pos); }
    size_type find_last_of(std::string_view set, size_type pos = npos) const noexcept
    {
        return view().find_last_of(set, pos);
    }
    size_type find_last_of(char c, size_type pos = npos) const noexcept { return view().find_last_of(c, pos); }
    size_type find_first_not_of(std::string_view set, size_type pos = 0) const noexcept
    {
        return view().find_first_not_of(set, pos);
    }
    size_type find_first_not_of(char c, size_type pos = 0) const noexcept { return view().find_first_not_of(c, pos); }
    size_type find_last_not_of(std::string_view set, size_type pos = npos) const noexcept
    {
        return view().find_last_not_of(set, pos);
    }
    size_type find_last_not_of(char c, size_type pos = npos) const noexcept { return view().find_last_not_of(c, pos); }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    bool contains(std::string_view text) const noexcept { return view().find(text) != npos; }
    bool contains(char c) const noexcept { return view().find(c) != npos; }
    int compare(std::string_view other) const noexcept { return view().compare(other); }
    CompactString substr(size_type pos = 0, size_type count = npos) const
    {
        return CompactString(view().substr(pos, count));
    }

    // Templates, so that neither side converts to a CompactString on its
    // way in: a Json (which converts to anything) next to a std::string
    // would otherwise find these by its template argument and be ambiguous.
    template <typename A, typename B>
    requires std::same_as<A, CompactString> && ComparableText<B>
    friend bool operator==(const A& a, const B& b) noexcept { return std::string_view(a) == std::string_view(b); }
    template <typename A, typename B>
    requires std::same_as<A, CompactString> && ComparableText<B>
    friend std::strong_ordering operator<=>(const A& a, const B& b) noexcept
    {
        return std::string_view(a) <=> std::string_view(b);
    }

    template <typename A, typename B>
    requires(std::same_as<A, CompactString> && (ComparableText<B> || std::same_as<B, char>))
        || (std::same_as<B, CompactString> && (ComparableText<A> || std::same_as<A, char>)) friend std::string
        operator+(const A& a, const B& b)
    {
        std::string out(textOf(a));
        out += textOf(b);
        return out;
    }

    friend std::ostream& operator<<(std::ostream& out, const CompactString& text);

private:
    // Layout (little-endian): inline text in bytes 0..14, and byte 15 holds
    // 15 minus its length, so a 15-byte text ends in the zero it needs. Heap
    // text: a pointer in bytes 0..7, the length in the low 56 bits of bytes
    // 8..15 and a tag in byte 15 with the high bit set. The tag tells whether
    // the block fits the text exactly or is a power of two (its log2 in the
    // low six bits): the block's size is never stored apart.
    static_assert(std::endian::native == std::endian::little);
    static constexpr std::uint64_t kSizeMask = (std::uint64_t { 1 } << 56) - 1;
    static constexpr unsigned char kHeapBit = 0x80;
    static constexpr unsigned char kGrownBit = 0x40;

    unsigned char tag() const noexcept { return static_cast<unsigned char>(m_bytes[15]); }
    bool isHeap() const noexcept { return (tag() & kHeapBit) != 0; }
    char* heapData() const noexcept
    {
        char* p;
        std::memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    size_type heapSize() const noexcept
    {
        std::uint64_t word;
        std::memcpy(&word, m_bytes + 8, sizeof word);
        return static_cast<size_type>(word & kSizeMask);
    }
    void setInlineSize(size_type n) noexcept
    {
        m_bytes[n] = '\0';
        m_bytes[15] = static_cast<char>(kInlineCapacity - n);
    }
    void setHeap(char* p, size_type n, unsigned char heapTag) noexcept
    {
        std::memcpy(m_bytes, &p, sizeof p);
        const std::uint64_t word = (static_cast<std::uint64_t>(n) & kSizeMask) | (std::uint64_t { heapTag } << 56);
        std::memcpy(m_bytes + 8, &word, sizeof word);
    }
    void setSize(size_type n) noexcept
    {
        if (isHeap()) {
            heapData()[n] = '\0';
            setHeap(heapData(), n, tag());
        } else {
            setInlineSize(n);
        }
    }
    std::string_view view() const noexcept { return { data(), size() }; }
    template <typename T> static std::string_view textOf(const T& text) noexcept
    {
        if constexpr (std::same_as<T, char>)
            return std::string_view(&text, 1);
        else
            return std::string_view(text);
    }

    void assign(const char* text, size_type length);
    CompactString& assignOver(const char* text, size_type length);
    void release() noexcept;
    void grow(size_type needed);

    char m_bytes[16];
};

inline void swap(CompactString& a, CompactString& b) noexcept
{
    a.swap(b);
}

} // namespace kestivo

template <> struct std::hash<kestivo::CompactString> {
    std::size_t operator()(const kestivo::CompactString& text) const noexcept
    {
        return std::hash<std::string_view> {}(text);
    }
};
