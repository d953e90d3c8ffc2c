#pragma once

// An icon named by text: image data (a data address with base64 content),
// an image address (fetched once into the icon cache), or nothing (the
// default icon). While an address is being fetched, and when it fails, the
// box stays empty; an image that cannot be decoded shows the default icon.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class TargetIconStore;

class CommonTargetIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString src READ src WRITE setSrc NOTIFY srcChanged FINAL)
    Q_PROPERTY(Shown shown READ shown NOTIFY shownChanged FINAL)

public:
    enum class Shown { Default, Image, Empty };
    Q_ENUM(Shown)

    explicit CommonTargetIcon(QQuickItem* parent = nullptr);

    QString src() const { return m_src; }
    void setSrc(const QString& src);
    Shown shown() const { return m_shown; }

    void paint(QPainter* painter) override;
    /// The decoded picture kept for painting (empty when none).
    QSize heldImageSize() const { return m_image.size(); }

    /// Tests fetch through their own store.
    static void setStoreForTesting(TargetIconStore* store);

Q_SIGNALS:
    void srcChanged();
    void shownChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void resolve();
    void showFile(const QString& path);
    void show(Shown shown, QImage image = {});
    QImage decode(const QByteArray& bytes, bool svg) const;

    QString m_src;
    Shown m_shown = Shown::Default;
    QImage m_image;
    QByteArray m_svgBytes;
    QMetaObject::Connection m_waiting;
};

} // namespace kestivo
