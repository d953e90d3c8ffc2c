#pragma once

// The panel side's desktop hooks: the diagnosis of an unreachable panel reads
// the desktop's proxy and our core's state, the support chat opens outside
// addresses through the safe launcher, and a failed human check is a toast.

namespace kestivo {

void installPanelHooks();
/// Empties the hooks installPanelHooks filled.
void clearPanelHooks();

} // namespace kestivo
