#pragma once

// Keeps the interface kit in step with the application state: the dark flag
// of the tokens from the theme mode and the platform brightness, the light
// and dark colour schemes from the seed colour and variant, and the
// router's logs visibility from the log-capture setting and developer mode.
// Made once by the application root; ends its watches when destroyed.

#include "common/reactive.h"

#include <vector>

namespace kestivo {

class HolderContainer;
class Router;
class Theme;

class KitStateBinding {
public:
    KitStateBinding(HolderContainer& holders, Router& router, Theme& theme);

private:
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
