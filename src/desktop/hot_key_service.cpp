/*
 * Maps a USB HID keyboard usage to an X11 key-sym: runs that ascend in step in both numberings are
 * computed, the rest come from a table.
 */
#include "desktop/hot_key_service.h"

#include <QHash>

namespace kestivo {

// 0x00070004 is cut to 0x04 and gives 'a'. A usage with another page above it, such as 0x000C0004,
// keeps its upper half, matches nothing and gives none.
std::optional<quint32> keySymForHidUsage(int usage)
{
    // The keyboard page may ride in the upper half (0x00070004 for "a").
    if ((usage >> 16) == 0x07)
        usage &= 0xFFFF;
    if (usage >= 0x04 && usage <= 0x1D)
        return 'a' + (usage - 0x04);
    // Covers 1 to 9 only: HID puts 0 after 9, where this sum would give ':', so 0 is in the table.
    if (usage >= 0x1E && usage <= 0x26)
        return '1' + (usage - 0x1E);
    if (usage >= 0x3A && usage <= 0x45)
        return 0xFFBE + (usage - 0x3A); // F1 .. F12
    static const QHash<int, quint32> others {
        { 0x27, '0' },    { 0x28, 0xFF0D }, { 0x29, 0xFF1B }, { 0x2A, 0xFF08 }, { 0x2B, 0xFF09 }, { 0x2C, ' ' },
        { 0x2D, '-' },    { 0x2E, '=' },    { 0x2F, '[' },    { 0x30, ']' },    { 0x31, '\\' },   { 0x33, ';' },
        { 0x34, '\'' },   { 0x35, '`' },    { 0x36, ',' },    { 0x37, '.' },    { 0x38, '/' },    { 0x46, 0xFF61 },
        { 0x47, 0xFF14 }, { 0x48, 0xFF13 }, { 0x49, 0xFF63 }, { 0x4A, 0xFF50 }, { 0x4B, 0xFF55 }, { 0x4C, 0xFFFF },
        { 0x4D, 0xFF57 }, { 0x4E, 0xFF56 }, { 0x4F, 0xFF53 }, { 0x50, 0xFF51 }, { 0x51, 0xFF54 }, { 0x52, 0xFF52 },
    };
    const auto it = others.constFind(usage);
    if (it == others.cend())
        return std::nullopt;
    return *it;
}

} // namespace kestivo
