#pragma once

// The layer around the routed content that fixes the text scale the whole
// interface uses, keeps the process-wide text measurement in step with it,
// corrects an implausible top inset, and reports every layout size to the
// controller.

#include "models/app_state.h"
#include "models/config.h"
#include "ui/measure.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class ThemeManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged FINAL)

public:
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 1.4;

    /// reportSize: where layout sizes go (the controller's view size).
    explicit ThemeManager(std::function<void(const ViewSize&)> reportSize, QObject* parent = nullptr);

    /// The manager QML sees; set by the application view.
    static void setCurrent(ThemeManager* manager);
    static ThemeManager* current();
    static ThemeManager* create(QQmlEngine*, QJSEngine*);

    /// The setting's scale when enabled, else the platform's; within 0.8-1.4.
    static double effectiveTextScale(const TextScale& setting, double platformFactor);
    /// A top inset above 30 % of the height is taken as 20.
    static double correctedTopInset(double top, double height);

    /// Reads the setting once (no subscription) and makes a new measurement
    /// for the resulting scale.
    void rebuild(const TextScale& setting);
    double textScale() const { return m_textScale; }
    /// A size that grows with the text, by half as much: n x ((s - 1) x 0.5
    /// + 1) for the current scale s.
    Q_INVOKABLE double ap(double n) const { return n * ((m_textScale - 1) * 0.5 + 1); }
    /// The process-wide measurement of the current scale.
    Measure& measure() const { return *m_measure; }

    /// Every layout pass of the content reports its size.
    Q_INVOKABLE void reportLayoutSize(double width, double height);

Q_SIGNALS:
    void textScaleChanged();

private:
    std::function<void(const ViewSize&)> m_reportSize;
    double m_textScale = 1.0;
    std::unique_ptr<Measure> m_measure = std::make_unique<Measure>(1.0);
};

} // namespace kestivo
