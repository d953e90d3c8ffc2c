#pragma once

// Whether a core configuration turns TUN on, by a light scan of its text
// (JSON when it starts with "{", else YAML); nothing is parsed or validated.

#include <QString>

namespace kestivo::helper {

bool detectTun(const QString& configText);

} // namespace kestivo::helper
