#pragma once

// A colour role whose tone is not fixed but chosen per scheme: a wanted tone,
// then moved until it reaches its contrast against the role it sits on, and
// kept a set distance from its partner role (a container and its accent).

#include "ui/tonal_scheme.h"

#include <functional>
#include <optional>

namespace kestivo {

/// What a role is computed against: the palettes, light or dark, and how
/// much contrast the user asked for (-1 least, 0 standard, 1 most).
struct DynamicScheme {
    const TonalPalettes& palettes;
    bool dark = false;
    double contrastLevel = 0;
};

/// The contrast ratio a role needs at each contrast level.
struct ContrastCurve {
    double low = 1, normal = 1, medium = 1, high = 1;
    double at(double level) const;
};

enum class TonePolarity { darker, lighter, nearer, farther };

struct DynamicColor;

/// Two roles kept `delta` tones apart, one nearer the background than the
/// other; `stayTogether` moves both out of the unreadable middle band.
struct ToneDeltaPair {
    const DynamicColor* roleA = nullptr;
    const DynamicColor* roleB = nullptr;
    double delta = 0;
    TonePolarity polarity = TonePolarity::nearer;
    bool stayTogether = false;
};

struct DynamicColor {
    using PaletteOf = std::function<const TonalPalette&(const DynamicScheme&)>;
    using ToneOf = std::function<double(const DynamicScheme&)>;
    using RoleOf = std::function<const DynamicColor*(const DynamicScheme&)>;

    const char* name = "";
    PaletteOf palette;
    ToneOf tone;
    bool isBackground = false;
    RoleOf background;
    RoleOf secondBackground;
    std::optional<ContrastCurve> contrastCurve;
    std::function<ToneDeltaPair(const DynamicScheme&)> toneDeltaPair;

    /// The tone this role takes in the scheme, contrast rules applied.
    double toneIn(const DynamicScheme& scheme) const;
    quint32 argbIn(const DynamicScheme& scheme) const;
};

} // namespace kestivo
