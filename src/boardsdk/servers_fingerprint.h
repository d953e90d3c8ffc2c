#pragma once

// A fingerprint of the panel's node list that ignores everything else in the
// answer, so that the node-change watcher reacts only to node changes.

#include <QString>

#include <optional>

namespace kestivo::boardsdk {

std::optional<QString> serversFingerprintFromBody(const std::optional<QString>& body);

} // namespace kestivo::boardsdk
