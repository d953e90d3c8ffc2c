/*
 * Lets simultaneous readers of the guest configuration share one request through a pending
 * completer. read() creates it and detaches fetch() if none is stored, then join() waits on it and
 * clears it afterwards.
 */
#include "account/panel/guest_config_provider.h"

#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"

namespace kestivo::account {

GuestConfigProvider& GuestConfigProvider::instance()
{
    static GuestConfigProvider provider;
    return provider;
}

GuestConfigProvider& configProvider()
{
    return GuestConfigProvider::instance();
}

QCoro::Task<> GuestConfigProvider::fetch(std::shared_ptr<Pending> into)
{
    std::optional<boardsdk::ConfigModel> config;
    try {
        co_await ensureSdkReady();
        config = co_await boardsdk::BoardSDK::instance().config().getConfig();
    } catch (...) {
        // Swallows every exception so that the completer below is always completed; otherwise the
        // waiting readers would hang.
        config.reset();
    }
    into->complete(std::move(config));
}

// Clears the stored request only if it is still the one awaited. After an invalidation a newer
// request may be stored, and an old reader must not discard it.
QCoro::Task<std::optional<boardsdk::ConfigModel>> GuestConfigProvider::join(std::shared_ptr<Pending> pending)
{
    auto config = co_await pending->future();
    // Nobody watches a finished read: the next reader asks again.
    if (m_pending == pending)
        m_pending.reset();
    co_return config;
}

QCoro::Task<std::optional<boardsdk::ConfigModel>> GuestConfigProvider::read()
{
    if (!m_pending) {
        m_pending = Pending::create();
        detachTask(fetch(m_pending));
    }
    auto pending = m_pending;
    co_return co_await join(pending);
}

// Only forgets the request: it runs on and its readers still get its result, while the next read
// starts a new one.
void GuestConfigProvider::invalidate()
{
    m_pending.reset();
}

} // namespace kestivo::account
