#pragma once

// The process-wide request that the plan list select a plan: the renew
// prompt of the subscription guard names the plan of the current
// subscription here and then opens the plan list. A mounted list takes the
// request at once, within request().

#include <QObject>

#include <optional>
#include <utility>

namespace kestivo::payment {

class PlansIntent : public QObject {
    Q_OBJECT

public:
    static PlansIntent& instance();

    /// Sets the pending plan and raises the tick; listeners run before it returns.
    static void request(qint64 planId);
    /// The pending plan, which is then none.
    std::optional<qint64> take() { return std::exchange(m_pending, std::nullopt); }
    void discard() { m_pending.reset(); }
    int tick() const { return m_tick; }

Q_SIGNALS:
    void ticked();

private:
    PlansIntent() = default;
    std::optional<qint64> m_pending;
    int m_tick = 0;
};

} // namespace kestivo::payment
