#pragma once

// Hands every new tray state to the shell, which updates the tray with it.

#include "models/view_states.h"

#include <functional>
#include <optional>

namespace kestivo {

class TrayManager {
public:
    /// updateTray: the shell's AppController.updateTray.
    explicit TrayManager(std::function<void()> updateTray);

    /// One delivery of the tray state; only a change calls the shell.
    void deliver(const TrayState& state);

private:
    std::function<void()> m_updateTray;
    std::optional<TrayState> m_previous;
};

} // namespace kestivo
