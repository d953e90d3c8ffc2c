/*
 * Manages the storage of the text type as it moves between inline bytes, exact heap blocks and
 * power-of-two blocks. Fresh text goes through assign and gets an exact block when it is too long
 * for the object; growth by append, reserve or resize goes through grow and gets a rounded one.
 */
#include "common/compact_string.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

namespace kestivo {

namespace {

constexpr std::size_t kSmallestGrownBlock = 32;

/// The power-of-two block that holds `length` bytes and the closing zero.
unsigned grownBlockLog2(std::size_t length)
{
    // A length of 31 needs 32 bytes and gives 5; a length of 32 needs 33 and gives 6.
    const auto bytes = std::max(kSmallestGrownBlock, std::bit_ceil(length + 1));
    return static_cast<unsigned>(std::countr_zero(bytes));
}

char* allocateBlock(std::size_t bytes)
{
    return static_cast<char*>(::operator new(bytes));
}

} // namespace

CompactString::CompactString(size_type count, char c)
    : CompactString()
{
    append(count, c);
}

CompactString::size_type CompactString::capacity() const noexcept
{
    if (!isHeap())
        return kInlineCapacity;
    // An exact block counts as full: shortening its text lowers the capacity too, and the next
    // byte appended makes it grow. For a grown block, a tag of 0xC5 means 2^5 bytes, so 31
    // characters.
    if ((tag() & kGrownBit) == 0)
        return heapSize();
    return (size_type { 1 } << (tag() & 0x3f)) - 1;
}

char& CompactString::at(size_type i)
{
    if (i >= size())
        throw std::out_of_range("CompactString::at");
    return data()[i];
}

const char& CompactString::at(size_type i) const
{
    if (i >= size())
        throw std::out_of_range("CompactString::at");
    return data()[i];
}

// Overwrites the object's bytes without releasing a block, so it may run only on an object that
// owns none.
void CompactString::assign(const char* text, size_type length)
{
    if (length <= kInlineCapacity) {
        if (length > 0)
            std::memcpy(m_bytes, text, length);
        setInlineSize(length);
        return;
    }
    if (length > max_size())
        throw std::length_error("CompactString: text too long");
    char* block = allocateBlock(length + 1);
    std::memcpy(block, text, length);
    block[length] = '\0';
    setHeap(block, length, kHeapBit);
}

CompactString& CompactString::assignOver(const char* text, size_type length)
{
    if (isHeap() && length <= capacity()) {
        // Room enough already; memmove as the text may be a part of this one.
        std::memmove(heapData(), text, length);
        setSize(length);
        return *this;
    }
    // Built in full before the old text is released: the source may lie in it, and a failed
    // allocation leaves this text unchanged.
    CompactString fresh;
    fresh.assign(text, length);
    *this = std::move(fresh);
    return *this;
}

void CompactString::release() noexcept
{
    if (isHeap())
        ::operator delete(heapData());
}

void CompactString::grow(size_type needed)
{
    if (needed > max_size())
        throw std::length_error("CompactString: text too long");
    const auto log2 = grownBlockLog2(needed);
    const auto n = size();
    char* block = allocateBlock(size_type { 1 } << log2);
    // Takes the closing zero along. The old block must be read before release(), and released
    // before setHeap overwrites its pointer.
    std::memcpy(block, data(), n + 1);
    release();
    setHeap(block, n, static_cast<unsigned char>(kHeapBit | kGrownBit | log2));
}

CompactString& CompactString::append(const char* text, size_type length)
{
    if (length == 0)
        return *this;
    const auto n = size();
    if (n + length > capacity()) {
        // The text may lie inside this one's block: keep its place.
        const auto* old = data();
        const bool inside = text >= old && text < old + n;
        // Used only when inside is true. If a 20-byte exact text appends its own bytes 5 to 14,
        // grow frees the block and the source is found again at data() + 5.
        const auto offset = static_cast<size_type>(text - old);
        grow(n + length);
        if (inside)
            text = data() + offset;
    }
    std::memmove(data() + n, text, length);
    setSize(n + length);
    return *this;
}

CompactString& CompactString::append(size_type count, char c)
{
    const auto n = size();
    if (n + count > capacity())
        grow(n + count);
    std::memset(data() + n, c, count);
    setSize(n + count);
    return *this;
}

void CompactString::reserve(size_type wanted)
{
    if (wanted > capacity())
        grow(wanted);
}

void CompactString::resize(size_type length, char c)
{
    const auto n = size();
    if (length <= n)
        setSize(length);
    else
        append(length - n, c);
}

void CompactString::shrink_to_fit()
{
    // Only grown blocks qualify; a text of up to 15 bytes moves back into the object.
    if (isHeap() && capacity() != size())
        *this = CompactString(std::string_view(*this));
}

std::ostream& operator<<(std::ostream& out, const CompactString& text)
{
    return out << std::string_view(text);
}

} // namespace kestivo
