/*
 * Keeps the hooks in a function-local static, built on first call.
 */
#include "state/application_hooks.h"

namespace kestivo {

ApplicationHooks& applicationHooks()
{
    static ApplicationHooks hooks;
    return hooks;
}

} // namespace kestivo
