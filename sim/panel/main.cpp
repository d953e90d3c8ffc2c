// Stand-in panel: a loopback HTTP server for tests and the demo.
//   zuvi-sim-panel [--port N]   (0 picks a free port; the chosen port is printed)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                       QStringLiteral("port"), QStringLiteral("0") });
    parser.process(app);

    QHttpServer server;
    server.route(QStringLiteral("/health"), [] {
        return QJsonObject { { QStringLiteral("status"), QStringLiteral("ok") } };
    });

    const int port = server.listen(QHostAddress::LocalHost, quint16(parser.value(QStringLiteral("port")).toUInt()));
    if (port == 0) {
        qCritical("zuvi-sim-panel: cannot listen on 127.0.0.1");
        return 1;
    }
    QTextStream(stdout) << "listening on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
