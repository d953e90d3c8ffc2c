#pragma once

// An application image drawn to cover its box and cut to rounded corners (a
// circle when the radius is half the edge). Painted, so it looks the same on
// every scene-graph backend.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// A resource ("qrc:") or local file; other addresses load nothing.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged FINAL)
    /// Whether the image was read.
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged FINAL)

public:
    explicit RoundedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool ready() const { return m_ready; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();

private:
    QUrl m_source;
    QString m_path;
    /// Between reading the source and the next paint only.
    QImage m_image;
    bool m_ready = false;
    qreal m_radius = 0;
};

} // namespace kestivo
