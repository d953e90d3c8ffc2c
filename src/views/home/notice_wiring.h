#pragma once

// Connects the notice store to the rest of the application for the life of
// the application view: the background refresh of stale notices, the
// sign-out's clearing of the notice choices and rebuild of the store, and the
// automatic pop-up.

#include "common/late_hook.h"

#include <memory>

namespace kestivo {

class HolderContainer;
class NoticeStartupPopup;

namespace account {
class NoticeNotifier;
struct SessionServices;
} // namespace account

class NoticeWiring {
public:
    explicit NoticeWiring(HolderContainer& holders);
    ~NoticeWiring();
    NoticeWiring(const NoticeWiring&) = delete;
    NoticeWiring& operator=(const NoticeWiring&) = delete;

private:
    std::shared_ptr<account::NoticeNotifier> m_store;
    account::SessionServices& m_services;
    std::unique_ptr<NoticeStartupPopup> m_popup;
    /// The notices' hooks; emptied first as the wiring goes.
    HookRegistrations m_hooks;
};

} // namespace kestivo
