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
    auto store = m_store;
    applicationHooks().refreshNoticesIfStale = [store] { detachTask(store->refreshIfOlderThan()); };
    m_services.clearNoticeUserState = [store] { return store->clearNoticeUserStateOnLogout(); };
    m_services.invalidateNotices = [store] { store->rebuild(); };
    NoticeStartupPopup::Deps popup;
    popup.store = store;
    popup.signedIn = [] {
        const auto& signedIn = applicationHooks().isSignedIn;
        return signedIn && signedIn();
    };
    m_popup = std::make_unique<NoticeStartupPopup>(std::move(popup));
}

NoticeWiring::~NoticeWiring()
{
    m_popup.reset();
    applicationHooks().refreshNoticesIfStale = nullptr;
    m_services.clearNoticeUserState = nullptr;
    m_services.invalidateNotices = nullptr;
}

} // namespace kestivo
