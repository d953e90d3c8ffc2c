// The privileged helper service: started by systemd (or by hand as root), it
// starts and stops the proxy core for the signed-in user on request.

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zuvi-helper-service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTIVO_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Loopback port to listen on."), QStringLiteral("port") });
    parser.addOption(
        { QStringLiteral("auth-file"), QStringLiteral("Key file that proves the client."), QStringLiteral("path") });
    parser.addOption(
        { QStringLiteral("service-name"), QStringLiteral("Name of the service unit."), QStringLiteral("name") });
    parser.process(app);

    qCritical("zuvi-helper-service: the helper API is not available in this build");
    return 2;
}
