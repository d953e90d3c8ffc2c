#pragma once

// Small operations on lists, maps, texts, numbers and date-times.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

/// Removes elements from the front until at most n remain.
template <typename T> void truncate(QList<T>& list, qsizetype n)
{
    if (list.size() > n)
        list.remove(0, list.size() - std::max<qsizetype>(n, 0));
}

/// Consecutive sublists of up to size elements; every chunk has at least one.
template <typename T> QList<QList<T>> chunks(const QList<T>& list, qsizetype size)
{
    QList<QList<T>> out;
    if (size <= 0)
        return out;
    for (qsizetype i = 0; i < list.size(); i += size)
        out.append(list.mid(i, size));
    return out;
}

/// Consecutive sublists of 10 elements, the last holding the rest.
template <typename T> QList<QList<T>> batch(const QList<T>& list)
{
    return chunks(list, 10);
}

/// The elements with the separator between each two neighbours.
template <typename T> QList<T> separated(const QList<T>& list, const T& separator)
{
    QList<T> out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(list[i]);
    }
    return out;
}

/// The first count elements; missing positions i are filler(i).
template <typename T> QList<T> fill(const QList<T>& list, qsizetype count, const std::function<T(qsizetype)>& filler)
{
    QList<T> out = list.mid(0, std::min(count, list.size()));
    for (qsizetype i = out.size(); i < count; ++i)
        out.append(filler(i));
    return out;
}

/// The index i with list[i] <= x < list[i + 1] of an ascending list; -1 for an
/// empty list or x below the first element; the last index from the last on.
qsizetype findInterval(const QList<double>& list, double x);

/// Stores compute() under key when it is absent or holds no value; returns the value.
template <typename Map, typename Compute>
auto updateCacheValue(Map& map, const typename Map::key_type& key, Compute&& compute)
{
    auto it = map.find(key);
    if (it == map.end()) {
        it = map.insert(key, compute());
    } else if constexpr (requires {
                             bool(*it);
                             !*it;
                         }) {
        if (!*it)
            *it = compute();
    }
    return *it;
}

/// MD5 of the UTF-8 bytes as 32 lowercase hex digits.
QString toMd5(const QString& text);
/// The bytes after the first "base64," up to the end of the line, decoded;
/// none when absent, empty or not valid Base64.
std::optional<QByteArray> getBase64(const QString& text);
bool isSvg(const QString& text);
/// Orders two texts after lower-casing them, by character codes.
int compareToLower(const QString& a, const QString& b);
/// Fixed-point text without trailing zeros: 1.50 -> "1.5", 2.00 -> "2".
QString fixed(double value, int decimals = 2);
/// "YYYY-MM-DD" of a date-time.
QString show(const QDateTime& dateTime);
bool isBeforeNow(const QDateTime& dateTime);

} // namespace kestivo
