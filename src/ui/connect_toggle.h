#pragma once

// What the live connect binding needs of the connect-toggle logic that the
// account home shares with it: its flags, the tap action, and word of each
// change of its flags. The logic itself (subscription check, tap lock,
// debounced disconnect) belongs to the account home.

#include "ui/live_status.h"

#include <functional>

namespace kestivo {

class ConnectToggle {
public:
    virtual ~ConnectToggle() = default;

    virtual ConnectToggleFlags flags() const = 0;
    /// The tap: starts or stops; the logic ignores taps it must not take.
    virtual void handleSwitchStart() = 0;

    /// Set by the host; the logic calls it after each change of its flags.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

protected:
    void changed() const
    {
        if (m_onChanged)
            m_onChanged();
    }

private:
    std::function<void()> m_onChanged;
};

} // namespace kestivo
