#pragma once

// The traffic log page on the route "subscription".

namespace kestivo {

class Router;

void registerSubscriptionPage(Router& router);

} // namespace kestivo
