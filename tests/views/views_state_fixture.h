#pragma once

// The state layer over a real preferences file in a private directory, for
// the view models of the account screens, and a QML window to show them in.

#include "app_bootstrap.h"
#include "global_state.h"
#include "preferences.h"
#include "providers/holder_container.h"
#include "support/qml_view_fixture.h"

#include <QTemporaryDir>

#include <memory>

namespace kestivo::test {

class ViewsStateFixture : public QmlViewFixture {
protected:
    ViewsStateFixture();
    ~ViewsStateFixture() override;

    /// Puts `object` into the QML root context under `name`.
    void expose(const QString& name, QObject* object);

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
};

} // namespace kestivo::test
