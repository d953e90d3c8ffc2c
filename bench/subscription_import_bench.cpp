// The download of a 5,000-node subscription as an import makes it: one HTTP
// transfer from a loopback server, decoding, classification, the real-node
// check and the encrypted write of the body. Prints the median of several
// runs and the peak memory growth.

#include "common/security/encrypted_profile_io.h"
#include "common/storage/app_path.h"
#include "pipeline/config_sanity.h"
#include "subscription/subscription_downloader.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kestivo;

namespace {

// Builds the YAML in two passes so that the PROXY group names exactly the nodes declared above it:
// i runs from 0 to nodes - 1 in both, giving "HK 0" to "HK 4999" for 5,000 nodes.
QByteArray subscriptionBody(int nodes)
{
    QByteArray yaml = "proxies:\n";
    for (int i = 0; i < nodes; ++i)
        yaml += "  - {name: \"HK " + QByteArray::number(i) + "\", type: ss, server: node" + QByteArray::number(i)
            + ".example, port: 8388, cipher: aes-128-gcm, password: \"p" + QByteArray::number(i) + "\", udp: true}\n";
    yaml += "proxy-groups:\n  - {name: PROXY, type: select, proxies: [";
    // The comma goes in front of each name but the first, so two nodes give "HK 0", "HK 1" with no
    // trailing comma.
    for (int i = 0; i < nodes; ++i)
        yaml += (i ? ", \"HK " : "\"HK ") + QByteArray::number(i) + "\"";
    yaml += "]}\nrules:\n  - MATCH,PROXY\n";
    return yaml;
}

// Sets the kernel's high-water mark back to the current resident size. Without it VmHWM would keep
// the highest value of the whole process, and a later run would report an earlier run's peak.
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long peakRssKb()
{
    // The value follows the six characters of "VmHWM:"; stol skips the blanks before the number
    // and stops at the unit after it. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

long currentRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Both variables point into the temporary directory before any path is asked for, so the
    // stored profiles stay out of the user's own data and vanish with `home`.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication app(argc, argv);

    const QByteArray body = subscriptionBody(5000);
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the URL can only be built after this call.
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n");
                socket->write(body);
                // Closes only once the queued header and body have been written, so the large body
                // is not cut short.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/s?token=bench").arg(server.serverPort());

    std::vector<double> times;
    long peakGrowth = 0;
    int failures = 0;
    auto run = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 6; ++i) {
            // Taken before the reset, as the baseline that the peak is compared with once the run
            // is over.
            const long before = currentRssKb();
            resetPeakRss();
            QElapsedTimer clock;
            clock.start();
            try {
                const Profile profile
                    = co_await subscription::SubscriptionDownloader::downloadSubscription(url, false, std::nullopt, {});
                const QString stored = co_await EncryptedProfileIo::readAsString(appPath().getProfilePath(profile.id));
                if (!configHasRealNodes(stored))
                    ++failures;
                QFile::remove(appPath().getProfilePath(profile.id));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "failed: %s\n", e.what());
                ++failures;
            }
            // The first run is a warm-up left out of the times, so the median is the third of five
            // sorted values. Its memory growth still counts.
            if (i > 0)
                times.push_back(clock.nsecsElapsed() / 1e6);
            peakGrowth = std::max(peakGrowth, peakRssKb() - before);
        }
        QCoreApplication::quit();
    };
    auto task = run();
    // A task that finished without suspending has already called quit(), which does nothing before
    // exec(); entering the loop then would never return.
    if (!task.isReady())
        app.exec();
    std::sort(times.begin(), times.end());
    std::printf("5,000-node subscription (%.1f KB): download, check and encrypted store, median %.1f ms "
                "(including a read-back and a real-node check), peak memory growth %.1f MB\n",
                body.size() / 1024.0, times.empty() ? 0.0 : times[times.size() / 2], peakGrowth / 1024.0);
    return failures == 0 ? 0 : 1;
}
