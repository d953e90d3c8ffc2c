#pragma once

// A session signed in to an xboard stand-in through the application's own
// holder container, as start-up makes it, for the services that read the
// session through the holders.

#include "account/session/board_user_auth_notifier.h"
#include "common/json.h"
#include "session_notifier_fixture.h"
#include "support/state_layer.h"

#include <memory>

namespace kestivo::test {

/// The application's state with its holder container.
struct AppStateLayer : StateLayer {
    HolderContainer& container() { return *holders; }
};

class AppSessionFixture : public SessionNotifierFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    HolderContainer& appHolders() { return app->container(); }
    /// The panel's change to the account, then the session's silent refresh
    /// that reads it.
    void panelChanges(Json change);
    static qint64 serverNow();

    std::unique_ptr<AppStateLayer> app;
    account::BoardUserAuthNotifier* session = nullptr;
};

} // namespace kestivo::test
