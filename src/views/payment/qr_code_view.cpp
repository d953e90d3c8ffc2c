/*
 * Turns a text into QR modules with libqrencode and paints them as black squares on white. Setting
 * the text encodes it at once and keeps the modules, so a repaint only draws them; without modules
 * nothing is painted.
 */
#include "qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

namespace kestivo {

std::optional<QrModules> encodeQr(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // Medium correction: payment addresses stay readable from a screen photo.
    QRcode* code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    // Null is a failed encoding, such as a text too long for the largest code; there is nothing to
    // free then.
    if (!code)
        return std::nullopt;
    QrModules modules;
    modules.width = code->width;
    modules.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    // Each byte carries several flags of one module; the lowest bit alone says dark.
    for (std::size_t i = 0; i < modules.dark.size(); ++i)
        modules.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return modules;
}

QrCodeView::QrCodeView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_modules = encodeQr(text);
    update();
    Q_EMIT textChanged();
}

void QrCodeView::paint(QPainter* painter)
{
    if (!m_modules)
        return;
    const int side = int(std::min(width(), height()));
    // Whole pixels per module keep every edge sharp for a scanner.
    const int module = std::max(1, side / m_modules->width);
    // A side of 210 with 25 modules gives 8 pixels per module and 200 drawn; the 10 left over
    // become a margin of 5 at each edge.
    const int drawn = module * m_modules->width;
    const int left = (int(width()) - drawn) / 2;
    const int top = (int(height()) - drawn) / 2;
    painter->fillRect(boundingRect(), Qt::white);
    for (int y = 0; y < m_modules->width; ++y) {
        for (int x = 0; x < m_modules->width; ++x) {
            if (m_modules->at(x, y))
                painter->fillRect(left + x * module, top + y * module, module, module, Qt::black);
        }
    }
}

} // namespace kestivo
