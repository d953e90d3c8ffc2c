/*
 * Samples the input's chroma and tone at every whole hue, rates the warmth of each sample and
 * picks related colours from the result. The constructor does all the sampling and finds the
 * coldest and warmest colours; the queries then only read those tables. Warmth is compared through
 * relative(), which scales it to the range found for this input.
 */
#include "ui/temperature_cache.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestivo {

namespace {

int wrapDegrees(int degrees)
{
    // The second modulo handles negatives, whose remainder is negative in C++: -30 gives 330.
    return ((degrees % 360) + 360) % 360;
}

double wrapDegrees(double degrees)
{
    const double d = std::fmod(degrees, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

// On the arc from a to b, going up through 360 when a > b.
bool isBetween(double angle, double a, double b)
{
    // For an arc from 350 to 20, the angle 10 passes and 200 does not. Equal ends accept every
    // angle.
    return a < b ? a <= angle && angle <= b : a <= angle || angle <= b;
}

} // namespace

TemperatureCache::TemperatureCache(Hct input)
    : m_input(input)
    , m_inputRaw(rawTemperature(Hct::toArgb(input.hue, input.chroma, input.tone)))
{
    // 361 entries, not 360, because a hue such as 359.7 rounds to index 360.
    m_byHue.reserve(361);
    m_rawByHue.reserve(361);
    for (int hue = 0; hue <= 360; ++hue) {
        const quint32 argb = Hct::toArgb(hue, input.chroma, input.tone);
        // Read back from the ARGB value, so the entry describes the colour that is really shown,
        // which may have less chroma than was asked for.
        m_byHue.push_back(Hct::fromArgb(argb));
        m_rawByHue.push_back(rawTemperature(argb));
    }
    // Starting from the input keeps its own warmth inside the range, even when it falls between
    // two whole hues.
    m_coldest = m_warmest = input;
    m_coldestRaw = m_warmestRaw = m_inputRaw;
    for (size_t i = 0; i < m_byHue.size(); ++i) {
        if (m_rawByHue[i] < m_coldestRaw) {
            m_coldestRaw = m_rawByHue[i];
            m_coldest = m_byHue[i];
        }
        if (m_rawByHue[i] > m_warmestRaw) {
            m_warmestRaw = m_rawByHue[i];
            m_warmest = m_byHue[i];
        }
    }
}

double TemperatureCache::rawTemperature(quint32 argb)
{
    const Lab lab = labFromArgb(argb);
    const double hue = wrapDegrees(std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi);
    const double chroma = std::hypot(lab.a, lab.b);
    // Warmth peaks at Lab hue 50 and is lowest opposite, at 230, and the swing grows with chroma.
    // Chroma 50 gives about 0.8 at the warm end and -1.8 at the cold end; a pure grey gives -0.5.
    return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(wrapDegrees(hue - 50.0) * std::numbers::pi / 180.0);
}

double TemperatureCache::relative(double raw) const
{
    const double range = m_warmestRaw - m_coldestRaw;
    // When all samples are equally warm there is no scale to place them on, so the middle is used
    // and a division by zero avoided.
    return range == 0.0 ? 0.5 : (raw - m_coldestRaw) / range;
}

Hct TemperatureCache::complement() const
{
    const double coldestHue = m_coldest.hue, warmestHue = m_warmest.hue;
    // The search takes the arc between the two extremes that does not hold the input. With the
    // coldest at 200, the warmest at 40 and the input at 100, it climbs from 200 through 360 to
    // 40.
    const bool coldToWarm = isBetween(m_input.hue, coldestHue, warmestHue);
    const double startHue = coldToWarm ? warmestHue : coldestHue;
    const double endHue = coldToWarm ? coldestHue : warmestHue;
    // The mirrored place on the scale: an input at 0.8 looks for the sample closest to 0.2.
    const double wanted = 1.0 - relative(m_inputRaw);
    Hct answer = m_byHue[static_cast<size_t>(std::lround(m_input.hue))];
    double smallestError = 1000.0;
    for (int addend = 0; addend <= 360; ++addend) {
        const double hue = wrapDegrees(startHue + addend);
        if (!isBetween(hue, startHue, endHue))
            continue;
        const auto index = static_cast<size_t>(std::lround(hue));
        const double error = std::abs(wanted - relative(m_rawByHue[index]));
        // The strict comparison keeps the first of equally good hues along the walk.
        if (error < smallestError) {
            smallestError = error;
            answer = m_byHue[index];
        }
    }
    return answer;
}

std::vector<Hct> TemperatureCache::analogous(int count, int divisions) const
{
    const int startHue = static_cast<int>(std::lround(m_input.hue));
    const Hct& start = m_byHue[static_cast<size_t>(startHue)];
    const auto at = [&](int hue) { return relative(m_rawByHue[static_cast<size_t>(wrapDegrees(hue))]); };

    // The whole way round, in temperature change, cut into equal steps.
    double total = 0;
    double last = at(startHue);
    for (int i = 0; i < 360; ++i) {
        const double t = at(startHue + i);
        total += std::abs(t - last);
        last = t;
    }
    const double step = total / divisions;

    std::vector<Hct> wheel { start };
    double travelled = 0;
    last = at(startHue);
    // Entry n is taken where the change travelled reaches n steps: with a step of 0.3, the first
    // after the start comes at 0.3 and the next at 0.6. If the warmth never changes, the step is 0
    // and the first hue fills the wheel.
    for (int addend = 1; static_cast<int>(wheel.size()) < divisions; ++addend) {
        const int hue = wrapDegrees(startHue + addend);
        const Hct& colour = m_byHue[static_cast<size_t>(hue)];
        const double t = at(hue);
        travelled += std::abs(t - last);
        last = t;
        // One hue may cover several steps when the temperature jumps.
        for (int extra = 0; static_cast<int>(wheel.size()) < divisions
             && travelled >= (static_cast<double>(wheel.size()) + extra) * step;
             ++extra) {
            wheel.push_back(colour);
        }
        // Rounding can leave the sum just short of the last step, so after a full turn the rest is
        // filled and the loop ends.
        if (addend >= 360) {
            while (static_cast<int>(wheel.size()) < divisions)
                wheel.push_back(colour);
        }
    }

    const int size = static_cast<int>(wheel.size());
    const auto wheelAt = [&](int index) { return wheel[static_cast<size_t>(((index % size) + size) % size)]; };
    std::vector<Hct> answers { m_input };
    // For 5 colours, two go on each side; for 4, one goes before and two after. Inserting at the
    // front puts the farthest colour first, and wheelAt wraps, so -1 reads the last entry.
    const int before = (count - 1) / 2;
    for (int i = 1; i <= before; ++i)
        answers.insert(answers.begin(), wheelAt(-i));
    for (int i = 1; i <= count - before - 1; ++i)
        answers.push_back(wheelAt(i));
    return answers;
}

} // namespace kestivo
