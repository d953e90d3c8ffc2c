#include "ui/gap_fit.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

void GapFit::setInput(qreal& field, qreal value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT inputsChanged();
    refit();
}

void GapFit::refit()
{
    const qreal least = std::clamp(m_least, qreal(0), qreal(1));
    qreal share = 1;
    // Not laid out yet, or nothing that can give way: the gaps stay whole.
    if (m_gaps > 0 && m_available > 0) {
        const qreal rest = m_content - m_gaps * m_share;
        share = std::clamp((m_available - rest) / m_gaps, least, qreal(1));
    }
    // A change below a thousandth of a pixel per gap pixel is no change: the
    // next layout would answer it with the same share.
    if (std::abs(share - m_share) < 1e-3)
        return;
    m_share = share;
    Q_EMIT shareChanged();
}

} // namespace kestivo
