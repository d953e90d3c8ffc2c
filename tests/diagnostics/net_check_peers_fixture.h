#pragma once

// The network check's real peers on loopback: nginx serving HTTPS with a
// certificate of a test authority that this test process trusts, logging
// each request's source address, and the stand-in core, whose mixed port
// connects out from 127.0.0.2 so that nginx can tell its requests apart.

#include "common/json.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace kestivo::test {

class TlsNginx {
public:
    TlsNginx();
    ~TlsNginx();
    /// Makes the authority and the certificate, trusts the authority in
    /// this process and starts nginx; false when nginx or openssl is missing.
    bool start();
    QUrl url(const QString& path, const QString& host = QStringLiteral("localhost")) const;
    /// "<source address> <path>" per request served so far.
    QStringList requests() const;

private:
    bool run(const QStringList& arguments) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

class StandInCoreProcess {
public:
    StandInCoreProcess();
    ~StandInCoreProcess();
    bool start();
    int mixedPort() const { return m_mixedPort; }
    /// The controller's snapshot of GET /connections.
    Json connections() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_mixedPort = 0;
    int m_controllerPort = 0;
};

} // namespace kestivo::test
