#pragma once

// Whether developer mode is on: kept in its own preferences flag, apart from
// the configuration document. False until the stored flag is read.

#include "common/reactive.h"
#include "state/holders/holder_container.h"

#include <QCoro/QCoroTask>

namespace kestivo {

class Preferences;

class DevModeNotifier : public std::enable_shared_from_this<DevModeNotifier> {
public:
    explicit DevModeNotifier(Preferences& preferences);
    /// Made and reading the stored flag; a holder gone before the answer
    /// publishes nothing.
    static std::shared_ptr<DevModeNotifier> create(Preferences& preferences);

    bool state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<bool>> node() const { return m_state; }

    /// Publishes true, then stores it; nothing when already on.
    QCoro::Task<> enable();
    /// Publishes false, then stores it; nothing when already off.
    QCoro::Task<> disable();

private:
    QCoro::Task<> load();

    Preferences& m_preferences;
    std::shared_ptr<reactive::Source<bool>> m_state;
};

extern const Provider<DevModeNotifier> devModeProvider;

/// Whether the running core is a fallback: TUN was asked for, the start
/// through the helper service failed and the core runs in user mode on the
/// system proxy. Every process starts with false.
class TunFallback {
public:
    explicit TunFallback(GlobalState& global);

    bool state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<bool>> node() const { return m_state; }

    /// The core handler's fallback callback: false after a normal start, the
    /// outcome of the fallback start after a failed TUN start. Shows the
    /// notice once when a fallback begins.
    void onFallback(bool active);

private:
    GlobalState& m_global;
    std::shared_ptr<reactive::Source<bool>> m_state;
};

extern const Provider<TunFallback> tunFallbackProvider;

} // namespace kestivo
