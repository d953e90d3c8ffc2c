#include "ui/rounded_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

namespace kestivo {

RoundedImage::RoundedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_path.clear();
    if (source.scheme() == QLatin1String("qrc"))
        m_path = u':' + source.path();
    else if (source.isLocalFile())
        m_path = source.toLocalFile();
    m_image = m_path.isEmpty() ? QImage() : QImage(m_path);
    m_ready = !m_image.isNull();
    Q_EMIT sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::paint(QPainter* painter)
{
    if (!m_ready || width() <= 0 || height() <= 0)
        return;
    if (m_image.isNull())
        m_image = QImage(m_path);
    // The item keeps what it drew; the decoded image, often far larger than
    // the box (the window's mark: 256 KB for a few dozen pixels), is read
    // again only for the next repaint.
    const auto drop = qScopeGuard([this] { m_image = QImage(); });
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setClipPath(clip);
    // Cover: scale until both edges are filled, centre the overflow.
    const QSizeF target = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF at((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
    painter->drawImage(at, m_image);
}

} // namespace kestivo
