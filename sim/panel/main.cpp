// Stand-in panel: a loopback HTTP(S) server speaking both panel kinds, for
// tests and the demo. Prints the chosen port so that callers can start several
// instances on free ports. "/ip/json" plays a public IP-information service.
//
//   zuvi-sim-panel [--port N] [--kind v2board|xboard] [--api-prefix /api/v1]
//                  [--mode ok|slow|bad-gateway|rate-limit|html-error|unauthorized]
//                  [--delay-ms N] [--allow-from IP] [--clock-skew SECONDS]
//                  [--no-mail-link] [--hex-mail-link-codes] [--tls-cert PEM --tls-key PEM]
//                  [--state-file FILE]
//   zuvi-sim-panel --routing-backend --rpc-key KEY [--rpc-mode ok|slow|fail]
//                  [--rpc-dual] [--rpc-record UID=MODE]... [--delay-ms N] [--allow-from IP]

#include "panel_server.h"
#include "routing_backend_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

namespace {

// A file that cannot be opened reads as empty. The certificate or key made from it is then null,
// and main stops there instead of checking each file by itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs until the event loop ends and returns its exit code, or 1 when the port cannot be taken.
// The server is a local variable, so it lives exactly as long as app.exec() runs below.
int runRoutingBackend(QCoreApplication& app, const QCommandLineParser& parser)
{
    sim::BackendSettings settings;
    settings.apiKey = parser.value(QStringLiteral("rpc-key"));
    const QString mode = parser.value(QStringLiteral("rpc-mode"));
    // Any name other than slow or fail means ok, without an error; the panel's own --mode is
    // stricter and ends the program on an unknown name.
    settings.mode = mode == QLatin1String("slow") ? sim::BackendMode::slow
        : mode == QLatin1String("fail")           ? sim::BackendMode::fail
                                                  : sim::BackendMode::ok;
    // The option is shared with the panel, and so is its default of 3000. Text that is no number
    // gives 0.
    settings.delayMs = parser.value(QStringLiteral("delay-ms")).toInt();
    settings.dual = parser.isSet(QStringLiteral("rpc-dual"));
    // Set only when an address was given, so that the settings otherwise keep their own default.
    if (!parser.value(QStringLiteral("allow-from")).isEmpty())
        settings.allowFrom = QHostAddress(parser.value(QStringLiteral("allow-from")));
    for (const QString& record : parser.values(QStringLiteral("rpc-record"))) {
        // Splitting at the last equals sign lets the uid contain one: "a=b=2" gives uid "a=b" and
        // mode 2. A record without the sign, or with nothing before it, is skipped.
        const auto equals = record.lastIndexOf(u'=');
        if (equals > 0)
            settings.records.insert(record.left(equals), record.mid(equals + 1).toInt());
    }
    sim::RoutingBackendServer server(settings);
    const int port = server.listen(QHostAddress(parser.value(QStringLiteral("host"))),
                                   quint16(parser.value(QStringLiteral("port")).toUInt()));
    // listen reports failure as port 0, which cannot be mistaken for a port in use.
    if (port == 0) {
        qCritical("zuvi-sim-panel: cannot listen");
        return 1;
    }
    // Printed only once the server listens, with the real port even when 0 was asked for. Qt::endl
    // flushes, so a caller reading through a pipe gets the line at once.
    QTextStream(stdout) << "listening on " << parser.value(QStringLiteral("host")) << ':' << port << Qt::endl;
    return app.exec();
}

} // namespace

// Exit code 2 means an option with an unusable value, 1 a state file or port that could not be
// used; otherwise the event loop's code is returned. State and TLS are set up before listening, so
// the first request already meets the finished server.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Adds an option that takes a value and has a default, which is why the code below can read
    // values without asking whether they were given. Switches without a value are added directly.
    auto option = [&](const char* name, const char* help, const char* value, const char* fallback) {
        parser.addOption({ QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value),
                           QString::fromLatin1(fallback) });
    };
    option("port", "Port on the listen address (0: any free port).", "port", "0");
    option("host", "Listen address.", "address", "127.0.0.1");
    option("kind", "Panel kind: v2board or xboard.", "kind", "v2board");
    option("api-prefix", "API prefix.", "prefix", "/api/v1");
    option("mode", "Behaviour: ok, slow, bad-gateway, rate-limit, html-error, unauthorized (an expired sign-in).",
           "mode", "ok");
    option("delay-ms", "Delay of the slow mode.", "ms", "3000");
    option("allow-from", "Reset connections from every other peer.", "address", "");
    option("clock-skew", "Seconds added to the date header.", "seconds", "0");
    option("tls-cert", "Serve HTTPS with this certificate (PEM).", "file", "");
    option("tls-key", "Private key of the certificate (PEM).", "file", "");
    option("state-file", "Keep the accounts and their sign-ins in this file across runs (owner-only).", "file", "");
    parser.addOption({ QStringLiteral("no-mail-link"), QStringLiteral("Answer 404 to the mail-link sign-in.") });
    parser.addOption({ QStringLiteral("hex-mail-link-codes"),
                       QStringLiteral("Mail link codes of 32 hexadecimal digits, as real panels send.") });
    parser.addOption({ QStringLiteral("routing-backend"), QStringLiteral("Serve the routing backend instead.") });
    option("rpc-key", "API key of the routing backend.", "key", "");
    option("rpc-mode", "Routing backend behaviour: ok, slow, fail.", "mode", "ok");
    parser.addOption({ QStringLiteral("rpc-dual"), QStringLiteral("The routing backend's dual flag is on.") });
    parser.addOption(
        { QStringLiteral("rpc-record"), QStringLiteral("A seeded account mode."), QStringLiteral("uid=mode") });
    // Ends the program itself on --help or an unknown option, so every option must be added before
    // this call.
    parser.process(app);

    // The backend branch leaves here, so panel options such as --kind, --mode, --tls-cert and
    // --state-file have no effect on it.
    if (parser.isSet(QStringLiteral("routing-backend")))
        return runRoutingBackend(app, parser);

    sim::RouteOptions routes;
    // Anything other than "xboard" selects V2Board, misspelt names included.
    routes.kind = parser.value(QStringLiteral("kind")) == QLatin1String("xboard") ? sim::PanelKind::xboard
                                                                                  : sim::PanelKind::v2board;
    routes.mailLink = !parser.isSet(QStringLiteral("no-mail-link"));
    routes.hexMailLinkCodes = parser.isSet(QStringLiteral("hex-mail-link-codes"));

    sim::PanelBehaviour behaviour;
    const auto mode = sim::panelModeFromName(parser.value(QStringLiteral("mode")));
    if (!mode) {
        qCritical("zuvi-sim-panel: unknown mode");
        return 2;
    }
    behaviour.mode = *mode;
    behaviour.delayMs = parser.value(QStringLiteral("delay-ms")).toInt();
    behaviour.clockSkewSeconds = parser.value(QStringLiteral("clock-skew")).toLongLong();
    if (!parser.value(QStringLiteral("allow-from")).isEmpty())
        behaviour.allowFrom = QHostAddress(parser.value(QStringLiteral("allow-from")));

    sim::PanelServer server(routes, behaviour, parser.value(QStringLiteral("api-prefix")));
    const QString certPath = parser.value(QStringLiteral("tls-cert"));
    // The certificate option alone decides on HTTPS. Without it the server speaks plain HTTP, and
    // a --tls-key given by itself is not read.
    if (!certPath.isEmpty()) {
        const QSslCertificate certificate(readFile(certPath), QSsl::Pem);
        // The key is read as RSA in PEM form. One that does not parse that way is null and ends
        // the run with 2.
        const QSslKey key(readFile(parser.value(QStringLiteral("tls-key"))), QSsl::Rsa, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            qCritical("zuvi-sim-panel: unusable certificate or key");
            return 2;
        }
        server.sslSetup(certificate, key);
    }

    const QString statePath = parser.value(QStringLiteral("state-file"));
    if (!statePath.isEmpty()) {
        QString refusal;
        // Two outcomes are kept apart: false means the file cannot be written and ends the run,
        // while true with a refusal text means the existing file was rejected and the run goes on
        // with the seeded accounts.
        if (!server.useStateFile(statePath, &refusal)) {
            qCritical("zuvi-sim-panel: the state file cannot be written");
            return 1;
        }
        // Goes to the error stream, so that standard output still carries just the line with the
        // port.
        if (!refusal.isEmpty())
            QTextStream(stderr) << "zuvi-sim-panel: the state file was not used (" << refusal << "); it is kept as "
                                << statePath << ".refused, and this run starts from the seeded accounts" << Qt::endl;
    }

    // A port that is no number parses as 0 and so asks for any free port.
    const int port = server.listen(QHostAddress(parser.value(QStringLiteral("host"))),
                                   quint16(parser.value(QStringLiteral("port")).toUInt()));
    if (port == 0) {
        qCritical("zuvi-sim-panel: cannot listen");
        return 1;
    }
    QTextStream(stdout) << "listening on " << parser.value(QStringLiteral("host")) << ':' << port << Qt::endl;
    return app.exec();
}
