// The boot log's first-frame watch over a real window on the offscreen
// platform.

#include "app/boot/app_main.h"
#include "common/boot_diagnostics.h"
#include "support/async_test.h"

#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

QString bootLog()
{
    QFile file(BootDiagnostics::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Start-up shows the window only once it has set it up (a start hidden at
/// login not at all): the time allowed for the first frame runs from the
/// first showing, so a window not shown yet is no blank screen to report.
TEST(FirstFrameWatch, TheLimitRunsFromTheWindowsFirstShowing)
{
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8());
    BootDiagnostics::resetForTests();
    {
        QQuickWindow window;
        window.resize(200, 200);
        FirstFrameWatch watch(std::chrono::milliseconds(200));
        watch.attach(&window);
        spin(std::chrono::milliseconds(500));
        EXPECT_FALSE(bootLog().contains("NO-FRAME-RASTERIZED")) << "reported a window that was never shown";
        window.show();
        EXPECT_TRUE(waitUntil([&] { return watch.rasterized(); }));
        spin(std::chrono::milliseconds(300));
        EXPECT_TRUE(bootLog().contains("main:first-frame-rasterized"));
        EXPECT_FALSE(bootLog().contains("NO-FRAME-RASTERIZED"));
    }
    BootDiagnostics::resetForTests();
    qunsetenv("TMPDIR");
}

} // namespace
} // namespace kestivo::test
