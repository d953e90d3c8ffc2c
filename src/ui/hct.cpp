/*
 * Converts between sRGB colours and hue, chroma and tone, and gives CIE Lab values. Reading a
 * colour runs the appearance model forwards; making one runs it backwards and searches for the
 * lightness J that yields the wanted luminance, then for a chroma that sRGB can show. Linear
 * channels, XYZ and luminance share a 0 to 100 scale throughout, and mixing in 0 to 1 values would
 * break the model. The model's constants are computed once and shared read-only.
 */
#include "ui/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kestivo {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v)
{
    return { m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
             m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2] };
}

// Adjugate divided by the determinant, which must not be zero; that holds for the two constant
// matrices inverted here.
Mat3 inverse(const Mat3& m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0], h = m[2][1],
                 i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return { Vec3 { (e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det },
             Vec3 { (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det },
             Vec3 { (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det } };
}

// Linear sRGB (D65) to CIE XYZ; the middle row is the luminance weights.
constexpr Mat3 kSrgbToXyz { Vec3 { 0.41233895, 0.35762064, 0.18051042 }, Vec3 { 0.2126, 0.7152, 0.0722 },
                            Vec3 { 0.01932141, 0.11916382, 0.95034478 } };
// CAT16: XYZ to the cone-like space chromatic adaptation works in.
constexpr Mat3 kCat16 { Vec3 { 0.401288, 0.650173, -0.051461 }, Vec3 { -0.250268, 1.204414, 0.045854 },
                        Vec3 { -0.002079, 0.048952, 0.953127 } };
// The D65 white on the 0 to 100 scale. It equals the row sums of kSrgbToXyz times 100, so sRGB
// white maps onto it.
constexpr Vec3 kWhite { 95.047, 100.0, 108.883 };

double toRadians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Undoes the sRGB transfer curve. Channel 10 is 0.0392, on the straight segment, and gives about
// 0.30; channel 255 gives 100.
double linearized(int channel)
{
    const double c = channel / 255.0;
    return 100.0 * (c <= 0.040449936 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

int delinearized(double linear)
{
    // Clamping comes first because a slightly negative channel would turn into NaN in the power
    // below.
    const double c = std::clamp(linear / 100.0, 0.0, 1.0);
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255);
}

quint32 argbFromLinear(const Vec3& rgb)
{
    return 0xFF000000u | (quint32(delinearized(rgb[0])) << 16) | (quint32(delinearized(rgb[1])) << 8)
        | quint32(delinearized(rgb[2]));
}

// The appearance model's constants for the one set of viewing conditions.
struct Viewing {
    double n, aw, nbb, ncb, c, nc, fl, z;
    Vec3 rgbD;
    Mat3 catInverse, xyzToSrgb;

    // The order matters: fl, rgbD and nbb must be set before aw, the white's achromatic response,
    // is computed from them. With a mid-grey background of L* 50, Y is 18.42, so n is about 0.184,
    // z about 1.909 and fl about 0.388; the average surround gives c = 0.69 and nc = 1.
    Viewing()
    {
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        const double surround = 2.0; // average
        const double f = 0.8 + surround / 10.0;
        c = surround >= 1.0 ? 0.59 + (0.69 - 0.59) * (surround - 1.0) : 0.525 + (0.59 - 0.525) * surround;
        nc = f;
        const Vec3 rgbW = mul(kCat16, kWhite);
        // The degree of adaptation to the white, about 0.85 here. At 1 the rgbD factors would
        // bring the white to exactly 100 in each channel; at 0 they would all be 1.
        const double d = std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        for (int i = 0; i < 3; ++i)
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        fl = k4 * adaptingLuminance + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * adaptingLuminance);
        n = backgroundY / kWhite[1];
        z = 1.48 + std::sqrt(n);
        nbb = ncb = 0.725 / std::pow(n, 0.2);
        Vec3 rgbA {};
        for (int i = 0; i < 3; ++i) {
            const double x = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * x / (x + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        catInverse = inverse(kCat16);
        xyzToSrgb = inverse(kSrgbToXyz);
    }
};

const Viewing& viewing()
{
    // Built on first use, so no other static's initialisation order matters, and C++ makes that
    // construction thread-safe.
    static const Viewing v;
    return v;
}

// Linear sRGB (0..100) of lightness J, chroma and hue in the model.
Vec3 linearFromJch(double j, double chroma, double hue)
{
    const Viewing& vc = viewing();
    // Zero lightness would divide by zero. An alpha of 0 makes t and gamma 0 as well, which leaves
    // a and b at 0, a neutral colour.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double h = toRadians(hue);
    const double eHue = 0.25 * (std::cos(h + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * std::cos(h) + 108.0 * t * std::sin(h));
    const double a = gamma * std::cos(h);
    const double b = gamma * std::sin(h);
    const Vec3 rgbA { (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                      (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0 };
    Vec3 rgbF {};
    for (int i = 0; i < 3; ++i) {
        // Inverts the compression 400x / (x + 27.13). A response above 400 would make the ratio
        // negative, and raising that to a fractional power gives NaN, hence the floor at 0. The
        // sign is put back on the next line.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        const double rgbC = std::copysign(100.0 / vc.fl * std::pow(base, 1.0 / 0.42), rgbA[i]);
        rgbF[i] = rgbC / vc.rgbD[i];
    }
    return mul(vc.xyzToSrgb, mul(vc.catInverse, rgbF));
}

double luminance(const Vec3& linear)
{
    return kSrgbToXyz[1][0] * linear[0] + kSrgbToXyz[1][1] * linear[1] + kSrgbToXyz[1][2] * linear[2];
}

bool inGamut(const Vec3& linear)
{
    // Lets rounding noise at the edges of the cube pass; delinearized clamps the small overshoot
    // away.
    constexpr double slack = 0.01;
    return std::all_of(linear.begin(), linear.end(), [](double v) { return v >= -slack && v <= 100.0 + slack; });
}

// The colour of the hue and chroma whose luminance is y. Luminance grows
// with J at a fixed hue and chroma, roughly as J squared, so Newton steps on
// that shape land in a few evaluations; bisection is the fallback where they
// do not settle (near black, or far outside sRGB).
Vec3 linearAtLuminance(double hue, double chroma, double y)
{
    // A starting guess only. For y above about 82.6 it exceeds 100, so the Newton loop is skipped
    // and bisection does the work.
    double j = std::sqrt(y) * 11.0;
    for (int step = 0; step < 8 && j > 0.0 && j <= 100.0; ++step) {
        const Vec3 rgb = linearFromJch(j, chroma, hue);
        const double got = luminance(rgb);
        if (std::abs(got - y) < 0.002)
            return rgb;
        // The step below divides by this luminance, so it has to be positive.
        if (got <= 0.0)
            break;
        // For a luminance proportional to J squared the slope is 2 * got / j. With got 20 and y
        // 18, J drops by 5 percent.
        j -= (got - y) * j / (2.0 * got);
    }
    // Sixty halvings narrow J to the limit of a double. If no J reaches y, the last colour tried
    // is still returned, so callers test the gamut themselves.
    double low = 0.0, high = 100.0;
    Vec3 rgb {};
    for (int step = 0; step < 60; ++step) {
        const double mid = (low + high) / 2.0;
        rgb = linearFromJch(mid, chroma, hue);
        (luminance(rgb) < y ? low : high) = mid;
    }
    return rgb;
}

} // namespace

// The cube applies above L* 8 and a straight line below; lstarFromY switches at the matching Y,
// about 0.886, so the two undo each other. L* 50 gives Y 18.42.
double yFromLstar(double lstar)
{
    const double ft = (lstar + 16.0) / 116.0;
    const double cube = ft * ft * ft;
    return 100.0 * (cube > 216.0 / 24389.0 ? cube : lstar / (24389.0 / 27.0));
}

double lstarFromY(double y)
{
    const double v = y / 100.0;
    return v <= 216.0 / 24389.0 ? 24389.0 / 27.0 * v : 116.0 * std::cbrt(v) - 16.0;
}

// Alpha is ignored. Hue and chroma come from the appearance model, while tone comes straight from
// the luminance, not from J.
Hct Hct::fromArgb(quint32 argb)
{
    const Viewing& vc = viewing();
    const Vec3 linear { linearized(int((argb >> 16) & 0xFF)), linearized(int((argb >> 8) & 0xFF)),
                        linearized(int(argb & 0xFF)) };
    const Vec3 rgbC = mul(kCat16, mul(kSrgbToXyz, linear));
    Vec3 rgbA {};
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * rgbC[i];
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        rgbA[i] = std::copysign(400.0 * af / (af + 27.13), d);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
    if (hue < 0.0)
        hue += 360.0;
    const double j = 100.0 * std::pow(p2 * vc.nbb / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(toRadians(huePrime) + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, whose responses are all 0; black reads as
    // hue, chroma and tone 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return Hct { hue, alpha * std::sqrt(j / 100.0), lstarFromY(luminance(linear)) };
}

quint32 Hct::toArgb(double hue, double chroma, double tone)
{
    // The double fmod brings negative angles into range too: -30 becomes 330, and 750 becomes 30.
    hue = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    const double y = yFromLstar(std::clamp(tone, 0.0, 100.0));
    // No search is needed for greys, black and white. The luminance weights sum to 1, so three
    // channels equal to y have luminance y; tone 50 gives 0xFF777777.
    if (chroma < 1e-4 || tone <= 0.0 || tone >= 100.0) {
        const double grey = y;
        return argbFromLinear({ grey, grey, grey });
    }
    Vec3 best = linearAtLuminance(hue, chroma, y);
    if (inGamut(best))
        return argbFromLinear(best);
    // Keep hue and tone, give up chroma until the colour fits in sRGB. Sixteen
    // halvings are finer than one step of an 8-bit channel.
    double low = 0.0, high = chroma;
    // Grey of the same tone is always displayable, so there is a valid answer even if no tried
    // chroma fits. From here on, low fits and high does not.
    best = { y, y, y };
    for (int step = 0; step < 16; ++step) {
        const double mid = (low + high) / 2.0;
        const Vec3 rgb = linearAtLuminance(hue, mid, y);
        if (inGamut(rgb)) {
            best = rgb;
            low = mid;
        } else {
            high = mid;
        }
    }
    return argbFromLinear(best);
}

// The round trip through 8-bit channels can also shift hue and tone slightly, not just lower the
// chroma.
Hct Hct::from(double hue, double chroma, double tone)
{
    return fromArgb(toArgb(hue, chroma, tone));
}

Lab labFromArgb(quint32 argb)
{
    const Vec3 linear { linearized(int((argb >> 16) & 0xFF)), linearized(int((argb >> 8) & 0xFF)),
                        linearized(int(argb & 0xFF)) };
    const Vec3 xyz = mul(kSrgbToXyz, linear);
    // The straight segment near zero replaces the cube root's infinite slope and meets it at e, so
    // there is no jump.
    const auto f = [](double t) {
        constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
        return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
    };
    const double fx = f(xyz[0] / kWhite[0]), fy = f(xyz[1] / kWhite[1]), fz = f(xyz[2] / kWhite[2]);
    return Lab { 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz) };
}

} // namespace kestivo
