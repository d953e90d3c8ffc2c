#pragma once

// Whether a core configuration turns TUN on, by a light scan of its text
// (JSON when it starts with "{", else YAML); nothing is parsed or validated.

#include <QString>

#include <optional>

namespace kestivo::helper {

bool detectTun(const QString& configText);

/// The TUN device the configuration names ("device" in its top-level tun
/// mapping), if any.
std::optional<QString> tunDeviceName(const QString& configText);

} // namespace kestivo::helper
