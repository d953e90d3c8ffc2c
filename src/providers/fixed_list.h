#pragma once

// A bounded append-only list that keeps its newest items. Copies made with
// copyWith share one item sequence, so publishing a new list object after an
// append costs no copy of the items; a FixedList has no value equality, and
// the application state compares it by identity.

#include "common/extensions.h"

#include <QList>

#include <memory>

namespace kestivo {

template <typename T> class FixedList {
public:
    /// Over the given sequence itself (not a copy), trimmed to maxLength.
    explicit FixedList(qsizetype maxLength, std::shared_ptr<QList<T>> items = nullptr)
        : m_maxLength(maxLength)
        , m_items(items ? std::move(items) : std::make_shared<QList<T>>())
    {
        truncate(*m_items, m_maxLength);
    }

    qsizetype maxLength() const { return m_maxLength; }

    void add(const T& item)
    {
        m_items->append(item);
        truncate(*m_items, m_maxLength);
    }
    void clear() { m_items->clear(); }

    /// A snapshot of the items, oldest first; later changes do not show in it.
    QList<T> list() const
    {
        QList<T> snapshot = *m_items;
        snapshot.detach();
        return snapshot;
    }
    qsizetype size() const { return m_items->size(); }
    bool isEmpty() const { return m_items->isEmpty(); }
    const T& last() const { return m_items->last(); }

    /// A new list object with the same bound over the same items.
    FixedList copyWith() const { return FixedList(m_maxLength, m_items); }

private:
    qsizetype m_maxLength;
    std::shared_ptr<QList<T>> m_items;
};

} // namespace kestivo
