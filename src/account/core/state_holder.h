#pragma once

// A one-value notifier of the account layer: holds its value and tells every
// listener about each new one.

#include <functional>
#include <map>
#include <utility>

namespace kestivo::account {

template <typename T> class StateHolder {
public:
    using Listener = std::function<void(const T&)>;

    explicit StateHolder(T initial)
        : m_state(std::move(initial))
    { }

    const T& state() const { return m_state; }

    /// Publishes the value to all listeners and returns it.
    const T& setState(T value)
    {
        m_state = std::move(value);
        auto listeners = m_listeners; // a listener may unsubscribe while being told
        for (auto& [id, listener] : listeners)
            listener(m_state);
        return m_state;
    }

    int listen(Listener listener)
    {
        m_listeners.emplace(++m_lastId, std::move(listener));
        return m_lastId;
    }
    void unlisten(int id) { m_listeners.erase(id); }

private:
    T m_state;
    std::map<int, Listener> m_listeners;
    int m_lastId = 0;
};

} // namespace kestivo::account
