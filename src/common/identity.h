#pragma once

// A shared handle that compares by identity: two handles are equal only when
// they point at the same object. Records use it for members that have no
// value equality of their own (callbacks, bounded lists, objects of the
// interface), so that a change is seen exactly when the object is replaced.

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <utility>

namespace kestivo {

template <typename T> class Identity {
public:
    Identity() = default;
    Identity(std::shared_ptr<T> object)
        : m_object(std::move(object))
    { }
    template <typename... Args> static Identity make(Args&&... args)
    {
        return Identity(std::make_shared<T>(std::forward<Args>(args)...));
    }

    T* get() const { return m_object.get(); }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object.get(); }
    explicit operator bool() const { return bool(m_object); }
    const std::shared_ptr<T>& shared() const { return m_object; }

    /// "null", or "Instance of 0x…" naming the object by its address.
    QString toString() const
    {
        if (!m_object)
            return QStringLiteral("null");
        return QStringLiteral("Instance of 0x%1").arg(quintptr(m_object.get()), 0, 16);
    }

    friend bool operator==(const Identity& a, const Identity& b) { return a.m_object == b.m_object; }
    friend size_t qHash(const Identity& handle, size_t seed) { return ::qHash(quintptr(handle.m_object.get()), seed); }

private:
    std::shared_ptr<T> m_object;
};

} // namespace kestivo
