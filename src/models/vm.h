/*
 * Bundles two or three values into one that can be compared, hashed and printed. Equality and hash
 * both go through the record helpers component by component, so they have to be changed together:
 * equal tuples must have equal hashes.
 */
#pragma once

// Tuples used as compound selector values: equal when every component is
// equal, collections compared by content.

#include "common/record.h"
#include "common/type_name.h"

#include <QString>

namespace kestivo {

template <typename A, typename B> struct VM2 {
    A a {};
    B b {};

    friend bool operator==(const VM2& x, const VM2& y)
    {
        return record::valueEqual(x.a, y.a) && record::valueEqual(x.b, y.b);
    }
    friend size_t qHash(const VM2& v, size_t seed)
    {
        // The type names go into the seed, so tuples of other component types start from another
        // hash.
        const size_t kind = ::qHash(QStringLiteral("VM2<") + typeNameText<A>() + typeNameText<B>(), seed);
        // Nested, not combined with xor, so the order of the components matters.
        return record::hashOf(v.b, record::hashOf(v.a, kind));
    }
    /// "VM2<bool, QList<QString>>(a: true, b: [x])".
    QString toString() const
    {
        // The arg() overload with several texts replaces all places in one pass, so a component
        // that itself contains "%1" is printed unchanged.
        return QStringLiteral("VM2<%1, %2>(a: %3, b: %4)")
            .arg(typeNameText<A>(), typeNameText<B>(), record::textOf(a), record::textOf(b));
    }
};

template <typename A, typename B, typename C> struct VM3 {
    A a {};
    B b {};
    C c {};

    friend bool operator==(const VM3& x, const VM3& y)
    {
        return record::valueEqual(x.a, y.a) && record::valueEqual(x.b, y.b) && record::valueEqual(x.c, y.c);
    }
    friend size_t qHash(const VM3& v, size_t seed)
    {
        const size_t kind
            = ::qHash(QStringLiteral("VM3<") + typeNameText<A>() + typeNameText<B>() + typeNameText<C>(), seed);
        return record::hashOf(v.c, record::hashOf(v.b, record::hashOf(v.a, kind)));
    }
    QString toString() const
    {
        return QStringLiteral("VM3<%1, %2, %3>(a: %4, b: %5, c: %6)")
            .arg(typeNameText<A>(), typeNameText<B>(), typeNameText<C>(), record::textOf(a), record::textOf(b),
                 record::textOf(c));
    }
};

} // namespace kestivo
