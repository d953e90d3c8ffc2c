#pragma once

// Colour temperature around one colour: the colours of the same chroma and
// tone at every hue, ordered from cold (blue-green) to warm (orange), and the
// colours chosen from that wheel as the input's complement or its analogues.

#include "ui/hct.h"

#include <vector>

namespace kestivo {

class TemperatureCache {
public:
    explicit TemperatureCache(Hct input);

    /// The colour on the opposite side of the temperature scale, walking the
    /// hues from cold to warm (or back) on the input's side of the wheel.
    Hct complement() const;
    /// `count` colours spread evenly by temperature change over `divisions`
    /// steps around the wheel, the input in the middle.
    std::vector<Hct> analogous(int count = 5, int divisions = 12) const;

    /// Warmth of a colour: negative is cold, positive warm.
    static double rawTemperature(quint32 argb);

private:
    /// Where a warmth sits between the coldest and the warmest, 0 to 1.
    double relative(double raw) const;

    Hct m_input;
    std::vector<Hct> m_byHue; // index = whole hue degree, 0 to 360
    std::vector<double> m_rawByHue;
    double m_inputRaw = 0;
    Hct m_coldest, m_warmest;
    double m_coldestRaw = 0, m_warmestRaw = 0;
};

} // namespace kestivo
