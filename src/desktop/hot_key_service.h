#pragma once

// System-wide hotkeys: keys with modifiers that reach the application while
// other programs have the focus. Keys are USB HID usages of physical keys.

#include "enum/enums.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct HotKey {
    /// A fresh random UUID per registration.
    QString identifier;
    /// USB HID usage, with or without the keyboard page (0x07) above it.
    int physicalKey = 0;
    QList<KeyboardModifier> modifiers;
};

class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    /// Forgets every registered key and its handler.
    virtual void unregisterAll() = 0;
    /// false when the key cannot be registered.
    virtual bool registerHotKey(const HotKey& hotKey, std::function<void()> keyDown) = 0;
};

/// The X11 key-sym of a HID usage on the keyboard page; none for keys this
/// client does not map.
std::optional<quint32> keySymForHidUsage(int usage);

/// X11 grabs where the session runs on X11 (through Qt's xcb connection);
/// elsewhere a service that registers nothing and says so in the log.
std::unique_ptr<HotKeyService> createHotKeyService();

} // namespace kestivo
