#pragma once

// What the runner needs of the application library to host it.

#include <QUrl>

namespace kestivo {

/// The root view of the application.
QUrl appRootViewUrl();

} // namespace kestivo
