#pragma once

// A view-side reference to an object some other part owns: cleared when the
// object goes, with the holder's change signal raised then, so QML bindings
// re-read and fall back instead of reaching a deleted object.

#include <QObject>
#include <QPointer>

namespace kestivo {

template <typename T, typename Holder>
void setHeld(QPointer<T>& slot, T* next, Holder* holder, void (Holder::*changed)())
{
    if (slot == next)
        return;
    if (slot)
        QObject::disconnect(slot, &QObject::destroyed, holder, changed);
    slot = next;
    if (next)
        QObject::connect(next, &QObject::destroyed, holder, changed);
    Q_EMIT(holder->*changed)();
}

} // namespace kestivo
