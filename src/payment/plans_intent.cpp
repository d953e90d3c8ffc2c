/*
 * Stores the requested plan id and advances the counter before emitting ticked, so directly
 * connected slots see both updated.
 */
#include "payment/plans_intent.h"

namespace kestivo::payment {

PlansIntent& PlansIntent::instance()
{
    static PlansIntent intent;
    return intent;
}

void PlansIntent::request(qint64 planId)
{
    auto& intent = instance();
    intent.m_pending = planId;
    ++intent.m_tick;
    Q_EMIT intent.ticked();
}

} // namespace kestivo::payment
