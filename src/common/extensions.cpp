/*
 * Stateless helpers for interval lookup, hashing, Base64 extraction, text comparison, and number
 * and date formatting.
 */
#include "common/extensions.h"

#include <QCryptographicHash>

namespace kestivo {

qsizetype findInterval(const QList<double>& list, double x)
{
    if (list.isEmpty() || x < list.first())
        return -1;
    if (x >= list.last())
        return list.size() - 1;
    // Ascending list: the last element <= x.
    const auto it = std::upper_bound(list.cbegin(), list.cend(), x);
    // For {0, 10, 20} and x = 10, upper_bound stops at 20 (index 2), so the result is 1.
    return (it - list.cbegin()) - 1;
}

QString toMd5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

std::optional<QByteArray> getBase64(const QString& text)
{
    static const QLatin1String marker("base64,");
    const auto at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    auto payload = text.mid(at + marker.size());
    const auto lineEnd = payload.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0)
        payload.truncate(lineEnd);
    // A CRLF line end leaves its carriage return here, which the strict decoding below would
    // reject.
    if (payload.endsWith(QLatin1Char('\r')))
        payload.chop(1);
    if (payload.isEmpty())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool isSvg(const QString& text)
{
    return text.endsWith(QLatin1String(".svg"));
}

int compareToLower(const QString& a, const QString& b)
{
    return a.toLower().compare(b.toLower());
}

QString fixed(double value, int decimals)
{
    auto text = QString::number(value, 'f', decimals);
    // Without a point the zeros are significant: 100 with no decimals must stay "100".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString show(const QDateTime& dateTime)
{
    // The day is read in the value's own time zone, with no conversion to local time.
    return dateTime.date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool isBeforeNow(const QDateTime& dateTime)
{
    // Compares instants, so a UTC value needs no conversion first.
    return dateTime < QDateTime::currentDateTime();
}

} // namespace kestivo
