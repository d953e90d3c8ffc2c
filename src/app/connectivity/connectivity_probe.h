#pragma once

// One reachability probe of host:port, each stage timed and time-boxed:
// name resolution, a TCP connection and a TLS handshake whose certificate is
// validated as usual. The answer is one line of the connectivity self-test.

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <stdexcept>

namespace kestivo {

/// A failed probe stage: the name of its kind ("SocketException",
/// "HandshakeException", "TimeoutException") and its text.
class ProbeFailure : public std::runtime_error {
public:
    ProbeFailure(QString typeName, const QString& text);
    QString typeName() const { return m_typeName; }

private:
    QString m_typeName;
};

class ConnectivityProbe {
public:
    struct Options {
        std::chrono::milliseconds dnsLimit { 5000 };
        std::chrono::milliseconds tcpLimit { 5000 };
        std::chrono::milliseconds tlsLimit { 5000 };
        /// Authorities trusted besides the system's (tests).
        QList<QSslCertificate> extraAuthorities;
    };

    ConnectivityProbe();
    explicit ConnectivityProbe(Options options);

    /// "[label] host:port  DNS=..ms(address)  TCP=..ms  TLS=..ms  ✅", or
    /// "[label] host:port  ❌ <kind>: <text>". Never fails.
    QCoro::Task<QString> probe(QString label, QString host, int port) const;

private:
    QCoro::Task<QString> resolve(QString host) const;
    QCoro::Task<> connectTcp(QString host, int port) const;
    QCoro::Task<> handshake(QString host, int port) const;

    Options m_options;
};

} // namespace kestivo
