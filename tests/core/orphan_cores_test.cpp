// Leftover cores of earlier runs are found by the exact core file they were
// started from, also after that file was replaced or removed, and only in
// their own home.

#include "core/mihomo/orphan_cores.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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
        EXPECT_TRUE(findCoreProcesses(other.corePath(), home.path()).isEmpty()) << c.what;
        EXPECT_EQ(findCoreProcesses(fixture.corePath(), home.path()), QList<qint64> { leftover.processId() }) << c.what;
        EXPECT_EQ(test::await(killOrphanCores(fixture.corePath(), home.path(), std::chrono::milliseconds(500))), 1)
            << c.what;
        EXPECT_TRUE(test::waitUntil([&] { return leftover.state() == QProcess::NotRunning; })) << c.what;
    }
}

TEST(OrphanCores, OnlyTheCoresOfThisHomeAreEnded)
{
    // One core file, two homes: another client beside this one, or a test
    // run beside the user's own client.
    CoreRuntimeFixture fixture;
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    for (const QTemporaryDir* home : { &homeA, &homeB })
        QFile(home->filePath("none.yaml")).open(QIODevice::WriteOnly);
    const struct {
        const char* what;
        const QTemporaryDir* home; // handed as "-d"; none: no "-d" at all
        const QTemporaryDir* workingDirectory;
        bool ofA;
    } cases[] = {
        { "handed home A", &homeA, nullptr, true },
        { "handed home B", &homeB, &homeB, false },
        { "handed home B, started inside home A", &homeB, &homeA, false },
        { "no home handed, working in home A", nullptr, &homeA, true },
        { "no home handed, working in home B", nullptr, &homeB, false },
    };
    std::vector<std::unique_ptr<QProcess>> cores;
    for (const auto& c : cases) {
        auto core = std::make_unique<QProcess>();
        test::endWithTestProgram(*core);
        const QTemporaryDir* configHome = c.home ? c.home : c.workingDirectory;
        QStringList arguments { "-f", configHome->filePath("none.yaml") };
        if (c.home)
            arguments = QStringList { "-d", c.home->path() } + arguments;
        if (c.workingDirectory)
            core->setWorkingDirectory(c.workingDirectory->path());
        core->start(fixture.corePath(), arguments);
        ASSERT_TRUE(core->waitForStarted()) << c.what;
        cores.push_back(std::move(core));
    }
    QList<qint64> ofA;
    for (size_t i = 0; i < cores.size(); ++i) {
        if (cases[i].ofA)
            ofA.append(cores[i]->processId());
    }
    QList<qint64> found = findCoreProcesses(fixture.corePath(), homeA.path());
    std::sort(found.begin(), found.end());
    std::sort(ofA.begin(), ofA.end());
    EXPECT_EQ(found, ofA);

    EXPECT_EQ(test::await(killOrphanCores(fixture.corePath(), homeA.path(), std::chrono::milliseconds(500))), 2);
    for (size_t i = 0; i < cores.size(); ++i) {
        const bool ended = test::waitUntil([&] { return cores[i]->state() == QProcess::NotRunning; },
                                           std::chrono::milliseconds(cases[i].ofA ? 5000 : 200));
        EXPECT_EQ(ended, cases[i].ofA) << cases[i].what;
    }
    EXPECT_EQ(test::await(killOrphanCores(fixture.corePath(), homeB.path(), std::chrono::milliseconds(500))), 3);
}

} // namespace
} // namespace kestivo
