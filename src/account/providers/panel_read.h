#pragma once

// One read operation of the panel client as a shared asynchronous value:
// readers during a read share its one request, the result stays until it is
// invalidated, a failure stays until then too (never retried on its own),
// and a new panel client (the provider invalidated) makes a watched read ask
// again through it.

#include "account/services/board_sdk_provider.h"
#include "common/async/async_holder.h"

#include <functional>
#include <memory>

namespace kestivo::account {

template <typename T> class PanelRead {
public:
    using Call = std::function<QCoro::Task<T>(boardsdk::BoardSDK&)>;

    static std::shared_ptr<PanelRead> make(Call call)
    {
        auto read = std::shared_ptr<PanelRead>(new PanelRead());
        read->m_holder = AsyncHolder<T>::make([call = std::move(call)] { return readThrough(call); });
        std::weak_ptr<AsyncHolder<T>> holder = read->m_holder;
        read->m_clientWatch = reactive::watch(BoardSdkProvider::instance().invalidations(), [holder](quint64, quint64) {
            if (auto alive = holder.lock())
                alive->invalidate();
        });
        return read;
    }

    /// The result, or the failure of the last read until invalidated.
    QCoro::Task<T> future()
    {
        const AsyncValue<T>& now = m_holder->state();
        if (!now.isLoading && now.error)
            return failed(now.error);
        return m_holder->future();
    }
    void invalidate() { m_holder->invalidate(); }
    const AsyncValue<T>& state() const { return m_holder->state(); }
    std::shared_ptr<reactive::Value<AsyncValue<T>>> node() const { return m_holder->node(); }

private:
    PanelRead() = default;

    // A plain coroutine with its arguments by value: the holder's lambda may
    // be gone before the request ends.
    static QCoro::Task<T> readThrough(Call call)
    {
        boardsdk::BoardSDK* sdk = co_await BoardSdkProvider::instance().read();
        co_return co_await call(*sdk);
    }

    static QCoro::Task<T> failed(std::exception_ptr error)
    {
        std::rethrow_exception(error);
        co_return T {};
    }

    std::shared_ptr<AsyncHolder<T>> m_holder;
    reactive::Subscription m_clientWatch;
};

} // namespace kestivo::account
