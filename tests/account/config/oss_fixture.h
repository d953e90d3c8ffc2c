#pragma once

// Stand-in object storage for the remote configuration tests: stand-in panel
// processes on free loopback ports serving the configuration document, and
// microsocks as the only way through to a panel that refuses direct peers.

#include "common/json.h"
#include "support/loopback_port.h"
#include "support/microsocks.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestivo::test {

class OssStandIn {
public:
    explicit OssStandIn(QStringList args = {});
    ~OssStandIn();
    int port() const { return m_port; }
    QString url() const;
    /// The document route of a shape, enciphered with the key when one is given.
    QString document(const QString& shape, const QString& key = {}, int delayMs = 0) const;
    /// Serves the document at document("custom").
    void setCustom(const Json& document) const;
    /// Requests the stand-in has served (documents and panel routes).
    int requests() const;

private:
    QProcess m_process;
    int m_port = 0;
};

class SocksRelay : public Microsocks {
public:
    /// bindAddress: where its outgoing connections come from (default any).
    SocksRelay(const QString& user, const QString& password, const QString& bindAddress = {})
        : Microsocks(credentials(user, password)
                     + (bindAddress.isEmpty() ? QStringList() : QStringList { QStringLiteral("-b"), bindAddress }))
    { }
};

/// A port on 127.0.0.1 with nothing listening.
inline int closedPort()
{
    return unusedPort();
}

} // namespace kestivo::test
