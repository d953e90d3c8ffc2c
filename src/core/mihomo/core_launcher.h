#pragma once

// How one launch of the core is carried out: as the user's own child process,
// or by the privileged helper service. Every state change is published.

#include "core/mihomo/mihomo_state.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

namespace kestivo {

using CoreDiagnosticTags = QMap<QString, QString>;

class CoreLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CoreLauncher() override = default;

    virtual MihomoState state() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual CoreDiagnosticTags diagnosticTags() const = 0;
    /// True when the core runs. Never throws.
    virtual QCoro::Task<bool> start(QString configPath) = 0;
    virtual QCoro::Task<> stop() = 0;
    /// The launcher's kind, for failure texts.
    virtual QString kindName() const = 0;

Q_SIGNALS:
    void stateChanged(kestivo::MihomoState state);
};

} // namespace kestivo

namespace kestivo {

/// A shared QObject that is deleted from the event loop, so that dropping
/// the last reference inside one of its own signals is safe.
template <typename T, typename... Args> std::shared_ptr<T> makeSharedQObject(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) { object->deleteLater(); });
}

} // namespace kestivo
