#include "common/constant.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kestivo {

namespace {
// The connectivity check's default address before it moved; settings saved
// with it are migrated at start-up.
constexpr auto kLegacyTestUrlHttps = u"https://www.gstatic.com/generate_204";
constexpr auto kLegacyTestUrlHttp = u"http://www.gstatic.com/generate_204";
// The DPI at which the desktop draws text at its natural size.
constexpr double kBaseDotsPerInch = 96.0;
} // namespace

bool isPseudoOutbound(const QString& name)
{
    const auto upper = name.toUpper();
    return upper == u"DIRECT" || upper == u"REJECT" || upper == u"REJECT-DROP" || upper == u"COMPATIBLE"
        || upper == u"PASS";
}

bool isProfileActiveRefreshDue(const std::optional<DateTime>& lastUpdate, const DateTime& now)
{
    if (!lastUpdate)
        return false;
    constexpr qint64 kHourMicros = 3600LL * 1000 * 1000;
    return now.microsecondsSinceEpoch() >= lastUpdate->microsecondsSinceEpoch() + kHourMicros;
}

int delayTimeoutForType(const QString& proxyType)
{
    const auto upper = proxyType.toUpper();
    return upper == u"HYSTERIA" || upper == u"HYSTERIA2" || upper == u"TUIC" ? 12000 : 5000;
}

std::chrono::minutes autoTaskBackoff(int failures)
{
    if (failures < 1)
        return std::chrono::minutes(0);
    const int k = std::clamp(failures - 1, 0, 5);
    return std::chrono::minutes(std::min(20 << k, 360));
}

bool isLegacyDefaultTestUrl(const QString& url)
{
    const auto normalized = url.trimmed().toLower();
    return normalized == kLegacyTestUrlHttps || normalized == kLegacyTestUrlHttp;
}

BlurFilter commonFilter()
{
    return BlurFilter { 5.0, 5.0, FilterEdgeMode::mirror };
}

double defaultTextScaleFactor()
{
    // The desktop's text scaling reaches Qt as the screen's logical DPI.
    static const double factor = [] {
        const auto* screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInch() / kBaseDotsPerInch : 1.0;
    }();
    return factor;
}

} // namespace kestivo
