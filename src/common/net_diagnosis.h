#pragma once

// The verdict of the panel-reachability diagnosis that explains a network
// failure to the user, with a one-line summary of its checks.

#include <QString>

namespace kestivo {

enum class NetVerdict { offline, hijacked, otherProxy, serverUnreachable };

struct NetDiagnosis {
    NetVerdict verdict = NetVerdict::serverUnreachable;
    /// "internet=ok panel_dns=fail os_proxy=off".
    QString summary;
};

} // namespace kestivo
