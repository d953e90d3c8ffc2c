#pragma once

// For objects that live as long as the running application but whose own
// end still relies on it: they go when the application is about to quit,
// while the application object is whole. Left to the application object's
// own end they would go after it has cleared itself; a network manager
// closing an encrypted connection then cannot reach the TLS backend (Qt
// warns "QObject::connect(QObject, Unknown): invalid nullptr parameter").

#include <QObject>

namespace kestivo {

/// Gives `object` to the application object and deletes it when the
/// application is about to quit. Without an application object nothing
/// changes.
void ownUntilQuit(QObject* object);

} // namespace kestivo
