#pragma once

// A one-value notifier of the account layer over the application's reactive
// value: holds its value and tells every listener about each new one that
// differs from the last.

#include "common/reactive.h"

#include <functional>
#include <map>
#include <utility>

namespace kestivo::account {

template <typename T> class StateHolder {
public:
    using Listener = std::function<void(const T&)>;

    explicit StateHolder(T initial)
        : m_state(reactive::Source<T>::make(std::move(initial)))
    { }

    const T& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<T>> node() const { return m_state; }

    /// Publishes the value to all listeners (when it changed) and returns it.
    const T& setState(T value)
    {
        m_state->set(std::move(value));
        return state();
    }

    int listen(Listener listener)
    {
        m_subscriptions.emplace(
            ++m_lastId,
            reactive::watch(m_state, [listener = std::move(listener)](const T&, const T& next) { listener(next); }));
        return m_lastId;
    }
    void unlisten(int id) { m_subscriptions.erase(id); }

private:
    std::shared_ptr<reactive::Source<T>> m_state;
    std::map<int, reactive::Subscription> m_subscriptions;
    int m_lastId = 0;
};

} // namespace kestivo::account
