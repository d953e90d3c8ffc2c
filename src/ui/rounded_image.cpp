#include "ui/rounded_image.h"

#include <QPainter>
#include <QPainterPath>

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
    QString path;
    if (source.scheme() == QLatin1String("qrc"))
        path = u':' + source.path();
    else if (source.isLocalFile())
        path = source.toLocalFile();
    m_image = path.isEmpty() ? QImage() : QImage(path);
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
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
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
