#pragma once

// A bounded append-only list that keeps its newest items. Copies made with
// copyWith share one item sequence, so publishing a new list object after an
// append costs no copy of the items; a FixedList has no value equality, and
// the application state compares it by identity. A reader that keeps up with
// a fast list asks only for what was added since it last looked
// (addedCount, addedSince) instead of copying the whole list each time.

#include "common/extensions.h"

#include <QList>

#include <algorithm>
#include <memory>

namespace kestivo {

template <typename T> class FixedList {
public:
    /// Over the given sequence itself (not a copy), trimmed to maxLength.
    explicit FixedList(qsizetype maxLength, std::shared_ptr<QList<T>> items = nullptr)
        : m_maxLength(maxLength)
        , m_items(items ? std::move(items) : std::make_shared<QList<T>>())
        , m_added(std::make_shared<qint64>(m_items->size()))
    {
        truncate(*m_items, m_maxLength);
    }

    qsizetype maxLength() const { return m_maxLength; }

    void add(const T& item)
    {
        m_items->append(item);
        ++*m_added;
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
    FixedList copyWith() const { return FixedList(m_maxLength, m_items, m_added); }

    /// How many items were ever added to the item sequence (shared by the
    /// copies); a reader keeps it to ask later what came since.
    qint64 addedCount() const { return *m_added; }
    /// Whether both lists are over the same item sequence.
    bool sharesItems(const FixedList& other) const { return m_items == other.m_items; }
    /// The items added after a reader saw addedCount() == seen, oldest first:
    /// only the changed end, at most every item still held. The items before
    /// them are the newest of those the reader saw.
    QList<T> addedSince(qint64 seen) const
    {
        const qsizetype count = qsizetype(std::clamp<qint64>(*m_added - seen, 0, m_items->size()));
        return m_items->mid(m_items->size() - count);
    }

private:
    FixedList(qsizetype maxLength, std::shared_ptr<QList<T>> items, std::shared_ptr<qint64> added)
        : m_maxLength(maxLength)
        , m_items(std::move(items))
        , m_added(std::move(added))
    { }

    qsizetype m_maxLength;
    std::shared_ptr<QList<T>> m_items;
    std::shared_ptr<qint64> m_added;
};

} // namespace kestivo
