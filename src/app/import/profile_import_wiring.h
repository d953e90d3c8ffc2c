#pragma once

// The subscription import of the running client: one import service over
// the controller's profiles, attached to the application's import notifier
// (the state holders keep it). The session imports through it, and hears of
// each successful import.

#include "app/import/board_profile_import_service.h"
#include "app/import/profile_import_notifier.h"
#include "common/late_hook.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <memory>

namespace kestivo {

class HolderContainer;

namespace account {
class BoardUserAuthNotifier;
}

class ProfileImportWiring {
public:
    /// app and subscription: the import's neighbours (importServicesFor the
    /// controller, the subscription wiring's side); the session takes back
    /// an import a sign-out overtook.
    ProfileImportWiring(BoardProfileImportService::AppSide app,
                        BoardProfileImportService::SubscriptionSide subscription,
                        account::BoardUserAuthNotifier& session, HolderContainer& holders);
    ~ProfileImportWiring();
    ProfileImportWiring(const ProfileImportWiring&) = delete;
    ProfileImportWiring& operator=(const ProfileImportWiring&) = delete;

    ProfileImportNotifier& notifier() { return *m_notifier; }

private:
    std::unique_ptr<BoardProfileImportService> m_service;
    std::shared_ptr<ProfileImportNotifier> m_notifier;
    account::BoardUserAuthNotifier& m_session;
    QMetaObject::Connection m_succeeded;
    /// The session's import calls; emptied first as the wiring goes.
    HookRegistrations m_hooks;
};

} // namespace kestivo
