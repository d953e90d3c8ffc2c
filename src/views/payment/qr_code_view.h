#pragma once

// A QR code of a text, painted from its modules: the payment content never
// becomes an image address that a failed load could print in a warning.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace kestivo {

/// The dark modules of a QR code, row by row; none when the text is empty or
/// beyond the capacity of the largest code.
struct QrModules {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};
std::optional<QrModules> encodeQr(const QString& text);

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    /// The text fits in a code (false also for an empty text).
    Q_PROPERTY(bool encoded READ encoded NOTIFY textChanged FINAL)

public:
    explicit QrCodeView(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool encoded() const { return m_modules.has_value(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QrModules> m_modules;
};

} // namespace kestivo
