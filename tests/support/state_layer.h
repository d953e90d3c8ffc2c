#pragma once

// The state layer a view reads, over a real preferences file in a private
// directory: bootstrap, global state with the fallback configuration and a
// fresh application state, and the holder container. Fixtures inherit it
// next to their test base, so tests reach its members by name.

#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"

#include <QTemporaryDir>

#include <memory>

namespace kestivo::test {

class StateLayer {
protected:
    StateLayer();
    ~StateLayer();

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
};

} // namespace kestivo::test
