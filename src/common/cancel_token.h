#pragma once

// A shared cancellation signal for asynchronous requests: copies share one
// state, so whoever holds a copy can cancel and every watcher hears it once.
// UI thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kestivo {

class CancelToken {
public:
    CancelToken();

    /// Marks the token cancelled and runs every watcher whose context is still
    /// alive; later calls do nothing.
    void cancel();
    bool isCancelled() const;
    /// Runs `onCancelled` once when the token is cancelled (at once when it is
    /// already), unless `context` has been destroyed by then.
    void whenCancelled(QObject* context, std::function<void()> onCancelled) const;

private:
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> onCancelled;
    };
    struct State {
        bool cancelled = false;
        std::vector<Watcher> watchers;
    };
    std::shared_ptr<State> m_state;
};

} // namespace kestivo
