#pragma once

// The configuration asset's YAML as plain JSON: maps keyed by the text form of
// their keys, lists, and scalars typed by the YAML 1.2 core schema (quoted
// scalars stay text, 10 is an integer, true a boolean, ~ null).

#include "common/json.h"

#include <QByteArray>

namespace kestivo::account {

/// The first document of the text; null for a text without one. Throws
/// std::invalid_argument for text that is not valid UTF-8 or not YAML.
Json yamlAssetToJson(const QByteArray& text);

} // namespace kestivo::account
