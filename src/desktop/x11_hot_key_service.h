#pragma once

// Hotkeys as passive key grabs on the X11 root window. Each key is grabbed
// with its modifiers alone and also with Caps Lock and Num Lock held, since
// X11 compares the whole modifier state.

#include "desktop/hot_key_service.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <cstdint>

struct xcb_connection_t;

namespace kestivo {

class X11HotKeyService : public HotKeyService, public QAbstractNativeEventFilter {
public:
    X11HotKeyService(xcb_connection_t* connection, quint32 rootWindow);
    ~X11HotKeyService() override;

    void unregisterAll() override;
    bool registerHotKey(const HotKey& hotKey, std::function<void()> keyDown) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    /// The X11 modifier mask of a set; none when it holds no modifier X11 knows.
    static std::optional<quint16> modifierMask(const QList<KeyboardModifier>& modifiers);

private:
    struct Grab {
        quint8 keycode;
        quint16 mask;
        friend bool operator==(const Grab&, const Grab&) = default;
        friend size_t qHash(const Grab& grab, size_t seed) { return ::qHash((grab.keycode << 16) | grab.mask, seed); }
    };
    std::optional<quint8> keycodeFor(quint32 keySym);

    xcb_connection_t* m_connection;
    quint32 m_root;
    QHash<Grab, std::function<void()>> m_handlers;
};

} // namespace kestivo
