#pragma once

// The configuration-source mode: which sources and key the running remote
// configuration was built for. The mode itself is decided and switched by the
// routing-backend mode manager; until start-up sets it, it is 0.

namespace kestivo::account {

class OssModeManager {
public:
    /// 0 or 1; read by the configuration snapshot, the panel whitelist and the
    /// subscription address flag.
    static inline int currentMode = 0;
};

} // namespace kestivo::account
