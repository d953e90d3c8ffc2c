#pragma once

// microsocks on 127.0.0.1 with a user name and password; its outgoing
// connections leave from a second loopback address, so that a server can
// tell relayed peers from direct ones.

#include <QHostAddress>
#include <QProcess>
#include <QString>

namespace kestivo::test {

class MicrosocksRelay {
public:
    static inline const QHostAddress kEgress { QStringLiteral("127.0.0.2") };

    MicrosocksRelay(const QString& user, const QString& password);
    ~MicrosocksRelay();
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

/// A port on 127.0.0.1 with nothing listening.
int unusedPort();

} // namespace kestivo::test
