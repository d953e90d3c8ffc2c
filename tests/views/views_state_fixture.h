#pragma once

// The state layer over a real preferences file in a private directory, for
// the view models of the account screens, and a QML window to show them in.

#include "support/qml_view_fixture.h"
#include "support/state_layer.h"

#include <memory>

namespace kestivo::test {

class ViewsStateFixture : public QmlViewFixture, protected StateLayer {
protected:
    /// Puts `object` into the QML root context under `name`.
    void expose(const QString& name, QObject* object);
};

} // namespace kestivo::test
