#include "common/cancel_token.h"

#include <utility>

namespace kestivo {

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{ }

void CancelToken::cancel()
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // A watcher may add watchers or cancel again; it sees the final state.
    auto watchers = std::exchange(m_state->watchers, {});
    for (auto& watcher : watchers) {
        if (watcher.context)
            watcher.onCancelled();
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

void CancelToken::whenCancelled(QObject* context, std::function<void()> onCancelled) const
{
    if (m_state->cancelled) {
        onCancelled();
        return;
    }
    m_state->watchers.push_back({ context, std::move(onCancelled) });
}

} // namespace kestivo
