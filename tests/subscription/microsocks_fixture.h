#pragma once

// microsocks on 127.0.0.1 with a user name and password; its outgoing
// connections leave from a second loopback address, so that a server can
// tell relayed peers from direct ones.

#include "support/loopback_port.h"
#include "support/microsocks.h"

#include <QHostAddress>

namespace kestivo::test {

class MicrosocksRelay : public Microsocks {
public:
    static inline const QHostAddress kEgress { QStringLiteral("127.0.0.2") };

    MicrosocksRelay(const QString& user, const QString& password)
        : Microsocks(credentials(user, password) + QStringList { QStringLiteral("-b"), kEgress.toString() })
    { }
};

} // namespace kestivo::test
