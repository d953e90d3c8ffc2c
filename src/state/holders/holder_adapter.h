#pragma once

// How QML sees a state holder: one property that follows the holder's value
// and notifies when it changes. Made by C++ over a holder's node; QML only
// binds to `value`.

#include "common/reactive.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

class HolderAdapter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by C++ over a state holder")
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged FINAL)

public:
    /// Follows node; convert turns its value into what QML reads (by
    /// default QVariant::fromValue).
    template <typename N, typename Convert>
    static HolderAdapter* over(const std::shared_ptr<N>& node, Convert convert, QObject* parent = nullptr)
    {
        auto* adapter = new HolderAdapter(parent);
        adapter->m_read = [node, convert] { return QVariant(convert(node->get())); };
        adapter->m_subscription
            = reactive::watch(node, [adapter](const auto&, const auto&) { Q_EMIT adapter->valueChanged(); });
        return adapter;
    }
    template <typename N> static HolderAdapter* over(const std::shared_ptr<N>& node, QObject* parent = nullptr)
    {
        return over(
            node, [](const auto& v) { return QVariant::fromValue(v); }, parent);
    }

    QVariant value() const { return m_read ? m_read() : QVariant(); }

Q_SIGNALS:
    void valueChanged();

private:
    explicit HolderAdapter(QObject* parent)
        : QObject(parent)
    { }

    std::function<QVariant()> m_read;
    reactive::Subscription m_subscription;
};

} // namespace kestivo
