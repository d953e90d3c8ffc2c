/*
 * Registers the notice store's refresh, clearing and rebuild with the application's and the
 * session's hooks, then creates the start-up pop-up on the same store.
 */
#include "views/home/notice_wiring.h"

#include "account/providers/notice_notifier.h"
#include "account/session/board_user_auth_provider.h"
#include "common/async/detached_task.h"
#include "state/application_hooks.h"
#include "views/home/notice_startup_popup.h"

namespace kestivo {

NoticeWiring::NoticeWiring(HolderContainer& holders)
    : m_store(holders.shared(account::noticeProvider))
    , m_services(holders.get(account::boardUserAuthProvider).services())
{
    // The hooks capture this shared pointer rather than the wiring, so they hold the store
    // themselves.
    auto store = m_store;
    m_hooks.push_back(
        applicationHooks().refreshNoticesIfStale.set([store] { detachTask(store->refreshIfOlderThan()); }));
    m_hooks.push_back(m_services.clearNoticeUserState.set([store] { return store->clearNoticeUserStateOnLogout(); }));
    m_hooks.push_back(m_services.invalidateNotices.set([store] { store->rebuild(); }));
    NoticeStartupPopup::Deps popup {
        .store = store,
        .signedIn =
            [] {
                // An unset hook counts as signed out, so the first fetch is skipped.
                const auto& signedIn = applicationHooks().isSignedIn;
                return signedIn && signedIn();
            },
    };
    m_popup = std::make_unique<NoticeStartupPopup>(std::move(popup));
}

// Defined here because unique_ptr needs the complete NoticeStartupPopup, which the header merely
// declares.
NoticeWiring::~NoticeWiring() = default;

} // namespace kestivo
