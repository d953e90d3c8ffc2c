#pragma once

// The panel side's desktop hooks: the diagnosis of an unreachable panel reads
// the desktop's proxy and our core's state, the support chat opens outside
// addresses through the safe launcher, and a failed human check is a toast.

#include "common/late_hook.h"

namespace kestivo {

/// Fills the hooks for the life of the returned registrations.
[[nodiscard]] HookRegistrations installPanelHooks();

} // namespace kestivo
