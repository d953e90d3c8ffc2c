/*
 * Turns the text-scale setting and the platform's factor into one bounded scale, then hands it to
 * the measurement, the inherited scale and QML. QML gets whichever manager setCurrent stored, so
 * that call has to come before QML first asks for the singleton. Layout sizes only pass through to
 * the callback.
 */
#include "ui/theme_manager.h"

#include <QQmlEngine>

#include "common/constant.h"
#include "ui/inherited_text_scale.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {
ThemeManager*& currentManager()
{
    // Returned by reference, so setCurrent can assign through the function.
    static ThemeManager* manager = nullptr;
    return manager;
}
} // namespace

ThemeManager::ThemeManager(std::function<void(const ViewSize&)> reportSize, QObject* parent)
    : QObject(parent)
    , m_reportSize(std::move(reportSize))
{ }

void ThemeManager::setCurrent(ThemeManager* manager)
{
    currentManager() = manager;
}

ThemeManager* ThemeManager::current()
{
    return currentManager();
}

ThemeManager* ThemeManager::create(QQmlEngine*, QJSEngine*)
{
    ThemeManager* manager = currentManager();
    // QML would otherwise take ownership of an object returned by its singleton factory. With no
    // manager set the result is null.
    if (manager)
        QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
    return manager;
}

double ThemeManager::effectiveTextScale(const TextScale& setting, double platformFactor)
{
    double factor = platformFactor;
    // An enabled setting that is not a number leaves the platform's factor in place.
    if (setting.enable && setting.scale.is_number())
        factor = setting.scale.get<double>();
    // Not a number: the platform's, whatever the setting holds.
    if (std::isnan(factor))
        factor = std::isnan(platformFactor) ? 1.0 : platformFactor;
    // Runs after the NaN check because clamp lets NaN through. 2.0 becomes 1.4 and 0.5 becomes
    // 0.8.
    return std::clamp(factor, kMinScale, kMaxScale);
}

double ThemeManager::correctedTopInset(double top, double height)
{
    // For a height of 800 the limit is 240: an inset of 250 becomes 20, while 240 itself stays.
    return top > 0.3 * height ? 20.0 : top;
}

void ThemeManager::rebuild(const TextScale& setting)
{
    const double scale = effectiveTextScale(setting, defaultTextScaleFactor());
    // Replaced even at an unchanged scale, which ends the life of references taken earlier from
    // measure(). This and the inherited scale are set before the signal, so its handlers see the
    // new values.
    m_measure = std::make_unique<Measure>(scale);
    InheritedTextScale::setScale(scale);
    if (scale != m_textScale) {
        m_textScale = scale;
        Q_EMIT textScaleChanged();
    }
}

void ThemeManager::reportLayoutSize(double width, double height)
{
    // Calling an empty std::function would throw.
    if (m_reportSize)
        m_reportSize(ViewSize { width, height });
}

} // namespace kestivo
