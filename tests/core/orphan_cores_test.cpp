// Leftover cores of earlier runs are found by the exact core file they were
// started from, also after that file was replaced or removed.

#include "core/mihomo/orphan_cores.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

TEST(OrphanCores, FoundByTheirCoreFileEvenWhenItWasReplacedOrRemoved)
{
    const struct {
        const char* what;
        std::function<void(const QString& core)> change;
    } cases[] = {
        { "unchanged", [](const QString&) {} },
        { "replaced",
          [](const QString& core) {
              // An update writes the new file beside the old and renames it over.
              QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), core + ".new");
              ::rename(QFile::encodeName(core + ".new").constData(), QFile::encodeName(core).constData());
          } },
        { "removed", [](const QString& core) { QFile::remove(core); } },
    };
    for (const auto& c : cases) {
        CoreRuntimeFixture fixture;
        QTemporaryDir home;
        QFile(home.filePath("none.yaml")).open(QIODevice::WriteOnly);
        QProcess leftover;
        test::endWithTestProgram(leftover);
        leftover.start(fixture.corePath(), { "-d", home.path(), "-f", home.filePath("none.yaml") });
        ASSERT_TRUE(leftover.waitForStarted()) << c.what;
        c.change(fixture.corePath());

        // Another installation's core of the same name is left alone.
        CoreRuntimeFixture other;
        EXPECT_TRUE(findCoreProcesses(other.corePath()).isEmpty()) << c.what;
        EXPECT_EQ(findCoreProcesses(fixture.corePath()), QList<qint64> { leftover.processId() }) << c.what;
        EXPECT_EQ(test::await(killOrphanCores(fixture.corePath(), std::chrono::milliseconds(500))), 1) << c.what;
        EXPECT_TRUE(test::waitUntil([&] { return leftover.state() == QProcess::NotRunning; })) << c.what;
    }
}

} // namespace
} // namespace kestivo
