/*
 * Turns a launch state into fixed text, such as "MihomoState.running".
 */
#include "core/mihomo/mihomo_state.h"

namespace kestivo {

QString mihomoStateText(MihomoState state)
{
    // Starting from "idle" gives a value outside the enumerators a text too. The switch has no
    // default label, so compilers can warn about an unhandled new enumerator.
    const char* name = "idle";
    switch (state) {
    case MihomoState::idle:
        break;
    case MihomoState::starting:
        name = "starting";
        break;
    case MihomoState::running:
        name = "running";
        break;
    case MihomoState::stopping:
        name = "stopping";
        break;
    case MihomoState::stopped:
        name = "stopped";
        break;
    case MihomoState::crashed:
        name = "crashed";
        break;
    }
    return QStringLiteral("MihomoState.") + QLatin1String(name);
}

} // namespace kestivo
