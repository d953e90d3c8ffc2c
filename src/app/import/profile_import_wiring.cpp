#include "app/import/profile_import_wiring.h"

#include "account/session/board_user_auth_notifier.h"
#include "app/import/profile_import_provider.h"

namespace kestivo {

namespace {

QCoro::Task<> importThrough(ProfileImportNotifier* notifier, QString url, bool forceRefresh)
{
    co_await notifier->importSubscription(url, forceRefresh);
}

} // namespace

ProfileImportWiring::ProfileImportWiring(BoardProfileImportService::AppSide app,
                                         BoardProfileImportService::SubscriptionSide subscription,
                                         account::BoardUserAuthNotifier& session, HolderContainer& holders)
    : m_service(std::make_unique<BoardProfileImportService>(BoardProfileImportService::Services {
        .app = std::move(app),
        .subscription = std::move(subscription),
        // An import that a sign-out overtook takes back what it applied the
        // way the sign-out does.
        .undoAppliedAfterLogout = [s = &session] { return s->undoAppliedAfterLogout(); },
    }))
    , m_notifier(holders.shared(profileImportProvider))
    , m_session(session)
{
    m_notifier->attachService(m_service.get());

    ProfileImportNotifier* notifier = m_notifier.get();
    account::SessionServices& services = session.services();
    m_hooks.push_back(services.importSubscription.set(
        [notifier](QString url, bool forceRefresh) { return importThrough(notifier, url, forceRefresh); }));
    m_hooks.push_back(services.cancelImport.set([notifier] { notifier->cancelImport(); }));
    m_hooks.push_back(services.importState.set([notifier] {
        const ImportState& state = notifier->state();
        account::ImportSnapshot snapshot;
        snapshot.isImporting = state.isImporting;
        snapshot.currentUrl = state.currentUrl.value_or(QString());
        snapshot.lastSucceeded = state.lastResult && state.lastResult->success;
        if (state.lastSuccessTime)
            snapshot.lastSuccessMs = state.lastSuccessTime->microsecondsSinceEpoch() / 1000;
        return snapshot;
    }));
    // The session fills traffic and expiry from the subscription header when
    // the panel gave none.
    m_succeeded = QObject::connect(m_notifier.get(), &ProfileImportNotifier::stateChanged, m_notifier.get(),
                                   [this](const ImportState& state) {
                                       if (state.status == ImportStatus::success)
                                           m_session.profileImportSucceeded();
                                   });
}

ProfileImportWiring::~ProfileImportWiring()
{
    // The notifier stays with the state holders; it must not reach the
    // service or the session after they are gone.
    QObject::disconnect(m_succeeded);
    if (m_notifier->state().isImporting)
        m_notifier->cancelImport();
    m_notifier->attachService(nullptr);
}

} // namespace kestivo
