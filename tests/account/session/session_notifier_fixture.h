#pragma once

// The session notifier on a stand-in panel, with the neighbours it calls
// recorded in order.

#include "account/session/board_user_auth_notifier.h"
#include "account/storage/shared_prefs_storage.h"
#include "panel_session_fixture.h"

#include <QStringList>

namespace kestivo::test {

class SessionNotifierFixture : public PanelSessionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A notifier as start-up makes it; initialToken: a token was found.
    void makeNotifier(bool initialToken = false);
    /// Fills the notifier's services with recorders, for the life of hooks.
    void fillRecordingServices(account::SessionServices& services);
    QString storedToken() const;
    /// Everything the account may have left: the preferences file, the
    /// secure store's values and every file under the home directory.
    QByteArray everythingStored() const;

    QStringList calls;
    int holds = 0;
    QList<account::SessionProfile> profiles;
    QStringList failingDeletes;
    bool connected = false;
    std::shared_ptr<account::SharedPrefsStorage> prefs;
    std::shared_ptr<account::BoardStorageService> storageService;
    std::unique_ptr<HolderContainer> holders;
    std::unique_ptr<account::BoardUserAuthNotifier> notifier;
    HookRegistrations hooks;
};

} // namespace kestivo::test
