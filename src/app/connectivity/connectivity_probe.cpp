/*
 * Tests a host in three timed stages, name lookup, TCP connect and TLS handshake, and returns one
 * line of text with the timings or the first failure. probe() awaits the stages in order, so a
 * failure skips the rest. Within a stage the result signals and a time limit share one Completer,
 * and failures travel through it as ProbeFailure. The stages hand no connection on: TCP and TLS
 * open their own, by host name.
 */
#include "app/connectivity/connectivity_probe.h"

#include "common/async/completer.h"
#include "common/async/time_box.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kestivo {

namespace {

std::exception_ptr timeoutFailure()
{
    return std::make_exception_ptr(ProbeFailure(QStringLiteral("TimeoutException"), QStringLiteral("超时")));
}

/// Owns a socket for one stage and deletes it later, whatever ends first.
template <typename Socket> struct StageSocket {
    StageSocket()
        : socket(new Socket)
    { }
    ~StageSocket()
    {
        if (socket) {
            // The handlers go first, so that abort() cannot report into a stage that has ended.
            // deleteLater() then keeps the object until the event loop runs again, which matters
            // if the stage ends inside one of the socket's own signals.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        }
    }
    StageSocket(const StageSocket&) = delete;
    StageSocket& operator=(const StageSocket&) = delete;
    QPointer<Socket> socket;
};

} // namespace

// The text is kept as UTF-8 in the base class, and probe() reads it back with fromStdString(), so
// non-ASCII messages survive the trip.
ProbeFailure::ProbeFailure(QString typeName, const QString& text)
    : std::runtime_error(text.toStdString())
    , m_typeName(std::move(typeName))
{ }

ConnectivityProbe::ConnectivityProbe()
    : ConnectivityProbe(Options {})
{ }

ConnectivityProbe::ConnectivityProbe(Options options)
    : m_options(std::move(options))
{ }

QCoro::Task<QString> ConnectivityProbe::resolve(QString host) const
{
    auto done = Completer<QString>::create();
    // Receiver for both the lookup and the timer: when the coroutine frame ends it is destroyed,
    // and whichever of the two is still pending is dropped with it.
    auto context = std::make_unique<QObject>();
    const int id = QHostInfo::lookupHost(host, context.get(), [done](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError) {
            done->completeError(std::make_exception_ptr(ProbeFailure(
                QStringLiteral("SocketException"), QStringLiteral("Failed host lookup: ") + info.errorString())));
            return;
        }
        // An empty list without an error is no failure: a placeholder text is returned and the
        // later stages still run. The address is for display, as those stages resolve the host
        // name themselves and may reach a different one.
        const auto addresses = info.addresses();
        done->complete(addresses.isEmpty() ? QStringLiteral("(无记录)") : addresses.first().toString());
    });
    QTimer::singleShot(m_options.dnsLimit, context.get(), [done, id] {
        QHostInfo::abortHostLookup(id);
        done->completeError(timeoutFailure());
    });
    co_return co_await done->future();
}

QCoro::Task<> ConnectivityProbe::connectTcp(QString host, int port) const
{
    StageSocket<QTcpSocket> stage;
    auto done = Completer<bool>::create();
    QTcpSocket* socket = stage.socket;
    QObject::connect(socket, &QTcpSocket::connected, socket, [done] { done->complete(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [done, socket](QAbstractSocket::SocketError) {
        done->completeError(
            std::make_exception_ptr(ProbeFailure(QStringLiteral("SocketException"), socket->errorString())));
    });
    // Bound to the socket, so the limit disappears with it. Signals and limit are in place before
    // the connect begins, so no early result is missed.
    QTimer::singleShot(m_options.tcpLimit, socket, [done] { done->completeError(timeoutFailure()); });
    // The cast keeps the low 16 bits, so callers must pass a port from 0 to 65535.
    socket->connectToHost(host, quint16(port));
    co_await done->future();
}

QCoro::Task<> ConnectivityProbe::handshake(QString host, int port) const
{
    StageSocket<QSslSocket> stage;
    auto done = Completer<bool>::create();
    QSslSocket* socket = stage.socket;
    // Added to the authorities the socket already has, not put in their place, and limited to this
    // one socket.
    if (!m_options.extraAuthorities.isEmpty()) {
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.addCaCertificates(m_options.extraAuthorities);
        socket->setSslConfiguration(configuration);
    }
    QObject::connect(socket, &QSslSocket::encrypted, socket, [done] { done->complete(true); });
    // The errors are not ignored, so a certificate problem ends the handshake. Qt emits this
    // signal before errorOccurred, which lets the stage fail with the certificate texts, joined as
    // "a; b".
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [done](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors)
            texts.append(error.errorString());
        done->completeError(std::make_exception_ptr(
            ProbeFailure(QStringLiteral("HandshakeException"), texts.join(QStringLiteral("; ")))));
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket, [done, socket](QAbstractSocket::SocketError) {
        done->completeError(
            std::make_exception_ptr(ProbeFailure(QStringLiteral("SocketException"), socket->errorString())));
    });
    // A handshake that never ends would hold the whole self-test.
    QTimer::singleShot(m_options.tlsLimit, socket, [done] { done->completeError(timeoutFailure()); });
    // Opens a fresh connection, so the TLS time includes a second TCP connect: with TCP=30ms and
    // TLS=90ms, roughly 60 ms belong to the handshake.
    socket->connectToHostEncrypted(host, quint16(port));
    co_await done->future();
}

QCoro::Task<QString> ConnectivityProbe::probe(QString label, QString host, int port) const
{
    // Built before the try block, so success and failure lines begin alike, for example "[label]
    // host:443".
    const QString head
        = QLatin1Char('[') + label + QStringLiteral("] ") + host + QLatin1Char(':') + QString::number(port);
    try {
        QElapsedTimer watch;
        watch.start();
        const QString address = co_await resolve(host);
        // restart() returns the elapsed time and begins again at zero, so the figures are per
        // stage and not running totals: stages of 20 and 50 ms show as 20 and 50, not 20 and 70.
        const qint64 dnsMs = watch.restart();
        co_await connectTcp(host, port);
        const qint64 tcpMs = watch.restart();
        co_await handshake(host, port);
        const qint64 tlsMs = watch.elapsed();
        co_return head
            + QStringLiteral("  DNS=%1ms(%2)  TCP=%3ms  TLS=%4ms  ✅").arg(dnsMs).arg(address).arg(tcpMs).arg(tlsMs);
    } catch (const ProbeFailure& failure) {
        // Must stand before the std::exception handler, which would also catch a ProbeFailure and
        // lose its type name.
        co_return head + QStringLiteral("  ❌ ") + failure.typeName() + QStringLiteral(": ")
            + QString::fromStdString(failure.what());
    } catch (const std::exception& failure) {
        co_return head + QStringLiteral("  ❌ Exception: ") + QString::fromStdString(failure.what());
    }
}

} // namespace kestivo
