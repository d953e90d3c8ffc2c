/*
 * Tests how ConnectivityManager gathers a burst of change events into one delayed call, and how
 * connectivityKindsFromSysfs() derives the network kinds from a directory tree. Watch joins a
 * source to a manager and notes each call with its time; the manager tests emit on that source and
 * let time pass. The sysfs test builds device folders of its own in a temporary directory.
 */
#include "desktop/connectivity_manager.h"

#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

using Kinds = QList<ConnectivityKind>;

// manager is declared last so that it is destroyed first, while the source, the clock and the list
// its callback writes to still exist.
struct Watch {
    ConnectivitySource source;
    QList<std::pair<Kinds, qint64>> calls;
    QElapsedTimer clock;
    std::unique_ptr<ConnectivityManager> manager;
    Watch()
    {
        clock.start();
        manager = std::make_unique<ConnectivityManager>(source, [this](const Kinds& kinds) {
            calls.append({ kinds, clock.elapsed() });
        });
    }
};

TEST(ConnectivityManager, ABurstGivesOneCallAfterItsLastEvent)
{
    Watch watch;
    Q_EMIT watch.source.changed({ ConnectivityKind::wifi });
    spin(200ms);
    Q_EMIT watch.source.changed({ ConnectivityKind::none });
    spin(200ms);
    // Read before the event goes out, so the measured gap cannot come out shorter than the real
    // delay. An 800 ms delay counted from the first event would end about 400 ms after this point
    // and fail the check below.
    const qint64 last = watch.clock.elapsed();
    Q_EMIT watch.source.changed({ ConnectivityKind::ethernet, ConnectivityKind::vpn });
    ASSERT_TRUE(waitUntil([&] { return !watch.calls.isEmpty(); }));
    spin(900ms);
    ASSERT_EQ(watch.calls.size(), 1);
    EXPECT_EQ(watch.calls[0].first, (Kinds { ConnectivityKind::ethernet, ConnectivityKind::vpn }));
    EXPECT_GE(watch.calls[0].second - last, 800);

    // A later change is a new burst.
    Q_EMIT watch.source.changed({ ConnectivityKind::wifi });
    ASSERT_TRUE(waitUntil([&] { return watch.calls.size() == 2; }));
}

TEST(ConnectivityManager, DisposalDropsAPendingCallAndErrorsAreOnlyLogged)
{
    LogCapture logs;
    Watch watch;
    Q_EMIT watch.source.failed("stream broke");
    EXPECT_EQ(logs.count("[connectivity] 网络状态监听报错(已忽略,换网重连降级为兜底路径): stream broke"), 1);
    Q_EMIT watch.source.changed({ ConnectivityKind::wifi });
    ASSERT_TRUE(waitUntil([&] { return watch.calls.size() == 1; }));

    Q_EMIT watch.source.changed({ ConnectivityKind::ethernet });
    spin(300ms);
    // At 300 ms the call is still pending; the 1000 ms that follow reach past the moment it would
    // have come.
    watch.manager.reset();
    spin(1000ms);
    EXPECT_EQ(watch.calls.size(), 1);
}

TEST(ConnectivityManager, KindsFromSysfs)
{
    QTemporaryDir dir;
    const auto device
        = [&](const QString& name, const QString& state, const QString& type = "1", const QString& marker = {}) {
              QDir(dir.path()).mkpath(name);
              const auto write = [&](const QString& file, const QString& text) {
                  QFile f(dir.filePath(name + "/" + file));
                  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                  f.write(text.toUtf8() + "\n");
              };
              write("operstate", state);
              write("type", type);
              if (!marker.isEmpty())
                  QDir(dir.filePath(name)).mkpath(marker);
          };
    EXPECT_EQ(connectivityKindsFromSysfs(dir.path()), Kinds { ConnectivityKind::none });
    device("lo", "unknown", "772");
    device("eth0", "down");
    EXPECT_EQ(connectivityKindsFromSysfs(dir.path()), Kinds { ConnectivityKind::none });
    device("wlan0", "up", "1", "wireless");
    device("Meta", "unknown", "65534", "tun_flags"); // the core's TUN device
    device("wg0", "unknown", "65534");
    device("enp3s0", "up");
    // Meta and wg0 give one vpn between them, lo and eth0 give nothing. The order is not that of
    // creation: wlan0 was made before enp3s0, yet wifi comes last.
    EXPECT_EQ(connectivityKindsFromSysfs(dir.path()),
              (Kinds { ConnectivityKind::vpn, ConnectivityKind::ethernet, ConnectivityKind::wifi }));
}

} // namespace
