#pragma once

// The core's /proxies reply read straight into groups. The reply lists every
// node with its delay history and is megabytes at some thousands of nodes;
// building it as a whole document first made a burst of short-lived blocks,
// several times its size, among the groups' long-lived ones, and the heap
// kept the holes. This read follows the text's events and keeps only what
// the groups hold: per entry its name, type and current member, per group
// its own fields and its members; everything else is passed over.

#include "models/group.h"

#include <QList>

#include <string_view>

namespace kestivo {

/// The groups of the reply in the order of GLOBAL, members complete. None
/// for text that is not JSON, passes the reader's bounds in values or depth
/// (scaled to its size, as for every list of the core), is not an object or
/// holds no "proxies" map. Throws std::invalid_argument, with the records'
/// own message, for a listed group or member the records refuse.
QList<Group> readProxiesReply(std::string_view reply);

} // namespace kestivo
