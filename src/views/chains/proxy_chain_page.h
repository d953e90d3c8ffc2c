#pragma once

// The proxy chain page on its own route, pushed over whatever is shown (the
// proxies page's chain button, the tools row, the home's chain banner).

#include <QString>

namespace kestivo {

class Router;

QString proxyChainPath();
void registerProxyChainPage(Router& router);

} // namespace kestivo
