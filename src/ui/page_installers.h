#pragma once

// The pages of the views register their routes at start-up without the
// application knowing them: each area adds an installer once (at load
// time), and the application view runs them all on its router.

#include <functional>

namespace kestivo {

class AppController;
class HolderContainer;
class Router;

struct PageInstallContext {
    Router& router;
    AppController& controller;
    HolderContainer& holders;
};

using PageInstaller = std::function<void(const PageInstallContext&)>;

/// Adds an installer; returns true so that it can initialise a constant.
bool addPageInstaller(PageInstaller installer);
/// Runs every installer added so far. The context's objects must outlive
/// the pages.
void installPages(const PageInstallContext& context);

} // namespace kestivo
