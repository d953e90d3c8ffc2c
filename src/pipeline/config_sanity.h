#pragma once

// Whether a core configuration holds at least one real node: the core is
// never started on, and a download never stored as, a configuration whose
// only proxies are the client's own injected fallback entries.

#include "common/json.h"

#include <QString>

namespace kestivo {

/// True for a non-empty "proxy-providers" map, else for a "proxies" list
/// with one map whose name (absent counts) is no internal fallback name.
bool rawConfigHasRealNodes(const Json& config);
/// The same over YAML text; false for text that is not a YAML map.
bool configHasRealNodes(const QString& text);

} // namespace kestivo
