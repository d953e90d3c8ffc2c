/*
 * Turns the system's network change signals into one delayed call that carries the kinds of
 * interfaces in use. Qt only says when to look; the kinds come from reading sysfs anew at each
 * signal. The source emits that list, and the manager keeps just the newest one and restarts its
 * timer, so the handler runs once the signals have gone quiet.
 */
#include "desktop/connectivity_manager.h"

#include "common/log/common_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>

namespace kestivo {

namespace {

QString readSmall(const QString& path)
{
    // An unreadable attribute gives an empty string. That equals neither "up" nor "unknown", so an
    // interface that vanishes between the listing and the read is skipped.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(256)).trimmed();
}

ConnectivityKind kindOf(const QDir& device, const QString& name)
{
    // The driver's own folders are tested before the name, so a wireless adapter counts as Wi-Fi
    // whatever it is called. In the same way tun_flags finds a TUN device with a custom name.
    if (QFileInfo::exists(device.filePath(QStringLiteral("wireless")))
        || QFileInfo::exists(device.filePath(QStringLiteral("phy80211"))))
        return ConnectivityKind::wifi;
    if (name.startsWith(QLatin1String("tun")) || name.startsWith(QLatin1String("wg"))
        || name.startsWith(QLatin1String("ppp")) || QFileInfo::exists(device.filePath(QStringLiteral("tun_flags"))))
        return ConnectivityKind::vpn;
    if (name.startsWith(QLatin1String("wwan")))
        return ConnectivityKind::mobile;
    if (name.startsWith(QLatin1String("bnep")))
        return ConnectivityKind::bluetooth;
    // Whatever matched nothing above lands here, so a bridge such as br0 counts as ethernet too.
    return ConnectivityKind::ethernet;
}

} // namespace

QList<ConnectivityKind> connectivityKindsFromSysfs(const QString& classNet)
{
    QList<ConnectivityKind> kinds;
    const QDir root(classNet);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QDir device(root.filePath(name));
        // type 772 is the loopback device.
        if (name == QLatin1String("lo") || readSmall(device.filePath(QStringLiteral("type"))) == QLatin1String("772"))
            continue;
        const QString state = readSmall(device.filePath(QStringLiteral("operstate")));
        // Point-to-point tunnels report "unknown" while they carry traffic.
        if (state != QLatin1String("up") && state != QLatin1String("unknown"))
            continue;
        const ConnectivityKind kind = kindOf(device, name);
        // One entry for each kind, in the order of interface names: eth0, eth1 and wlan0, all up,
        // give [ethernet, wifi].
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    if (kinds.isEmpty())
        kinds.append(ConnectivityKind::none);
    return kinds;
}

SystemConnectivitySource::SystemConnectivitySource(QObject* parent)
    : ConnectivitySource(parent)
{
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        commonPrint().log(QStringLiteral("[connectivity] no network-information backend; changes are not watched"));
        // The object stays usable but connects nothing, so it emits no change.
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    const auto report = [this] { Q_EMIT changed(connectivityKindsFromSysfs()); };
    // One switch of network can raise both signals; the manager's timer merges the two reports.
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

ConnectivityManager::ConnectivityManager(ConnectivitySource& source, Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kDebounce);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_handler)
            m_handler(m_last);
    });
    connect(&source, &ConnectivitySource::changed, this, [this](const QList<ConnectivityKind>& kinds) {
        m_last = kinds;
        // Starting a running timer begins the interval again: events at 0 and 500 ms lead to one
        // call at 1300 ms, with the second list.
        m_timer.start();
    });
    connect(&source, &ConnectivitySource::failed, this, [](const QString& error) {
        commonPrint().log(QStringLiteral("[connectivity] 网络状态监听报错(已忽略,换网重连降级为兜底路径): ") + error);
    });
}

} // namespace kestivo
