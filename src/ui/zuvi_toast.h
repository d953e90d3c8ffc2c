#pragma once

// The one channel for short self-dismissing messages. Raw failure texts are
// logged and shown humanised; a passive (background) message never pushes
// aside one the user is reading.

#include "state/app_controller_port.h"

#include <QString>

namespace kestivo {

struct ToastEntry {
    QString text;
    ToastKind kind = ToastKind::info;
    int durationMs = 0;
    bool passive = false;
};

class ZuviToast {
public:
    static void show(const QString& text, ToastKind kind = ToastKind::info, bool passive = false);
    static void success(const QString& text) { show(text, ToastKind::success); }
    static void error(const QString& text) { show(text, ToastKind::error); }
    /// The base of the kind plus 45 ms per code point past the twelfth, at
    /// most 6 s.
    static int defaultDuration(ToastKind kind, const QString& text);
};

} // namespace kestivo
