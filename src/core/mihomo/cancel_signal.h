#pragma once

// A one-shot cancellation signal shared by a caller and the request it
// started. Copies share the same state.

#include <QHash>

#include <functional>
#include <memory>

namespace kestivo {

class CancelSignal {
public:
    CancelSignal()
        : m_state(std::make_shared<State>())
    { }

    /// Fires once; runs every registered callback.
    void fire()
    {
        if (m_state->fired)
            return;
        m_state->fired = true;
        const auto callbacks = std::exchange(m_state->callbacks, {});
        for (const auto& callback : callbacks)
            callback();
    }
    bool isFired() const { return m_state->fired; }

    /// Registers a callback (run at once when already fired); returns its id.
    int onFire(std::function<void()> callback)
    {
        if (m_state->fired) {
            callback();
            return 0;
        }
        const int id = ++m_state->nextId;
        m_state->callbacks.insert(id, std::move(callback));
        return id;
    }
    void remove(int id) { m_state->callbacks.remove(id); }

private:
    struct State {
        bool fired = false;
        int nextId = 0;
        QHash<int, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

} // namespace kestivo
