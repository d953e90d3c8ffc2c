#pragma once

// The one-entry palette cache a skin with a palette keeps: the theme tokens
// ask on every read, and equal inputs must give the same object so that
// bindings comparing palettes see no change.

#include "ui/zuvi_palette.h"

#include <memory>
#include <utility>

namespace kestivo {

class PaletteCache {
public:
    /// The palette for (dark, primary): the kept one when both match, else
    /// build(dark, primary), kept in its place. UI thread only, like every
    /// token read.
    template <typename Build> std::shared_ptr<const ZuviPalette> get(bool dark, Argb primary, Build&& build)
    {
        if (m_palette && m_primary == primary && m_dark == dark)
            return m_palette;
        m_primary = primary;
        m_dark = dark;
        m_previous = std::exchange(m_palette, std::make_shared<const ZuviPalette>(build(dark, primary)));
        return m_palette;
    }

private:
    std::shared_ptr<const ZuviPalette> m_palette;
    /// The one built before, kept alive so that a palette pointer a caller
    /// still holds survives one rebuild by another read.
    std::shared_ptr<const ZuviPalette> m_previous;
    Argb m_primary = 0;
    bool m_dark = false;
};

} // namespace kestivo
