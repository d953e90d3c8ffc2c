#pragma once

// What the state layer asks of the application controller. The controller
// implements it and hands itself to GlobalState; tests fake it.

#include "common/enum_traits.h"
#include "models/app_state.h"
#include "models/core_records.h"

#include <QString>

#include <optional>

namespace kestivo {

/// The look of a transient notice.
KESTIVO_ENUM(ToastKind, info, success, warning, error)

class AppControllerPort {
public:
    virtual ~AppControllerPort() = default;

    /// Writes the current configuration to the preferences now.
    virtual void savePreferences() = 0;
    /// The same, 600 ms after the last of a burst of calls.
    virtual void savePreferencesDebounce() = 0;
    /// Records the platform's brightness in the application state.
    virtual void updateBrightness(std::optional<Brightness> brightness) = 0;
    /// Rebuilds the core configuration and sets the core up again, debounced.
    virtual void setupClashConfigDebounce() = 0;
    /// Patches the running core with the hot-update settings, debounced.
    virtual void updateClashConfigDebounce() = 0;
    /// Reacts to a change of the profile, script or DNS override.
    virtual void handleChangeProfile() = 0;
    /// Records one delay result.
    virtual void setDelay(const Delay& delay) = 0;
    /// Reads the core's groups again, debounced.
    virtual void updateGroupsDebounce() = 0;
    /// A transient notice; nothing for an empty text.
    virtual void showNotifier(const QString& text, ToastKind kind = ToastKind::info, bool passive = false) = 0;
};

} // namespace kestivo
