#include "widgets/common_target_icon.h"

#include "common/extensions.h"
#include "widgets/target_icon_store.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QXmlStreamReader>

namespace kestivo {

namespace {

TargetIconStore* g_testStore = nullptr;

TargetIconStore& store()
{
    return g_testStore ? *g_testStore : TargetIconStore::instance();
}

constexpr int kMaxHeldEdge = 512;

// The application's default icon: a rounded frame with a dot.
const QByteArray kDefaultIcon = QByteArrayLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
    "<rect x='3' y='3' width='18' height='18' rx='4' fill='none' stroke='#9E9E9E' stroke-width='2'/>"
    "<circle cx='12' cy='12' r='3.5' fill='#9E9E9E'/></svg>");

// Whether an SVG picture draws only from itself: every reference names a part
// of the same picture or carries its data inline. The SVG reader loads any
// other reference as a local file, and the picture comes from a subscription.
bool selfContainedSvg(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            const QStringView value = attribute.value();
            if (attribute.name() == QLatin1String("href") && !value.startsWith(u'#')
                && !value.startsWith(QLatin1String("data:")))
                return false;
        }
    }
    return !xml.hasError();
}

} // namespace

CommonTargetIcon::CommonTargetIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CommonTargetIcon::setStoreForTesting(TargetIconStore* testStore)
{
    g_testStore = testStore;
}

void CommonTargetIcon::setSrc(const QString& src)
{
    if (src == m_src)
        return;
    m_src = src;
    Q_EMIT srcChanged();
    resolve();
}

void CommonTargetIcon::resolve()
{
    disconnect(m_waiting);
    if (m_src.isEmpty()) {
        show(Shown::Default);
        return;
    }
    // Text after "base64," that is not base64 makes the whole an address.
    if (const auto bytes = getBase64(m_src)) {
        const QImage image = decode(*bytes, false);
        show(image.isNull() ? Shown::Default : Shown::Image, image);
        return;
    }
    const QString path = store().fileFor(m_src);
    if (!path.isEmpty()) {
        showFile(path);
        return;
    }
    show(Shown::Empty);
    if (!TargetIconStore::fetchable(QUrl(m_src)))
        return;
    const QString wanted = m_src;
    m_waiting = connect(&store(), &TargetIconStore::ready, this, [this, wanted](const QString& address, bool ok) {
        if (address != wanted || wanted != m_src)
            return;
        disconnect(m_waiting);
        if (ok)
            showFile(store().pathFor(address));
    });
}

void CommonTargetIcon::showFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > TargetIconStore::maxBytes) {
        show(Shown::Default);
        return;
    }
    const QImage image = decode(file.readAll(), m_src.endsWith(QLatin1String(".svg")));
    show(image.isNull() ? Shown::Default : Shown::Image, image);
}

QImage CommonTargetIcon::decode(const QByteArray& bytes, bool svg) const
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, svg ? QByteArray("svg") : QByteArray());
    reader.setAutoDetectImageFormat(!svg);
    // Also an SVG recognised by its content (data, or an address not ending
    // in ".svg"); a compressed one cannot be checked and is not drawn.
    const bool isSvg = reader.format().startsWith("svg");
    if (isSvg && !selfContainedSvg(bytes))
        return {};
    const QSize natural = reader.size();
    if (isSvg) {
        // Drawn at the box's size (twice, for sharp edges), fit and centred.
        const qreal edge = std::max<qreal>(std::max(width(), height()), 16) * 2;
        if (natural.isValid() && !natural.isEmpty())
            reader.setScaledSize(natural.scaled(QSize(int(edge), int(edge)), Qt::KeepAspectRatio));
    } else if (natural.isValid() && std::max(natural.width(), natural.height()) > kMaxHeldEdge) {
        // A picture far larger than any icon box is kept at a bounded size:
        // a list of icons must not hold a full-size copy of each.
        reader.setScaledSize(natural.scaled(QSize(kMaxHeldEdge, kMaxHeldEdge), Qt::KeepAspectRatio));
    }
    return reader.read();
}

void CommonTargetIcon::show(Shown shown, QImage image)
{
    m_image = std::move(image);
    if (shown != m_shown) {
        m_shown = shown;
        Q_EMIT shownChanged();
    }
    update();
}

void CommonTargetIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    update();
}

void CommonTargetIcon::paint(QPainter* painter)
{
    QImage image = m_image;
    if (m_shown == Shown::Empty)
        return;
    if (m_shown == Shown::Default)
        image = decode(kDefaultIcon, true);
    if (image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio);
    painter->drawImage(
        QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()),
        image);
}

} // namespace kestivo
