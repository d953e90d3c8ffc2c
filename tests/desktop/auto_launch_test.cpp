/*
 * Exercises the desktop autostart entry: writing it, telling it from a foreign or switched-off
 * one, repairing it and removing it. The fixture builds an AutoLaunch on a path inside a
 * ScopedDesktopEnv and collects its error reports in issues, so a test can alter the file behind
 * its back and see what isEnable() and updateStatus() make of it. Further tests cover the
 * process-wide autoLaunch() and the version read from os-release text.
 */
#include "desktop/auto_launch.h"
#include "desktop/desktop_entry.h"
#include "desktop/system.h"

#include "desktop/command_runner.h"
#include "desktop/desktop_env_fixture.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The order of the members matters: launch takes its path from env and its callback appends to
// issues, so both must be built before it and outlive it.
struct AutoLaunchDesktop : ::testing::Test {
    ScopedDesktopEnv env;
    QStringList issues;
    AutoLaunch launch { { "Kestivo", "/opt/My App/100%/zu\"vi", env.path(".config/autostart/zuvi.desktop"),
                          [this](const QString& type, const QString& detail) {
                              issues.append(type + "/" + detail);
                          } } };

    // A text that does not occur leaves the entry as it was, which the caller notices because
    // isEnable() then still gives true.
    void rewrite(const QString& from, const QString& to)
    {
        QFile file(launch.entryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        text.replace(from, to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

TEST_F(AutoLaunchDesktop, EntryIsValidAndOnlyOursCounts)
{
    EXPECT_EQ(launch.isEnable(), false);
    launch.updateStatus(false); // nothing there, nothing to do
    EXPECT_FALSE(QFile::exists(launch.entryPath()));

    ASSERT_TRUE(launch.enable());
    EXPECT_EQ(launch.isEnable(), true);
    const auto validate = await(CommandRunner::run("desktop-file-validate", { launch.entryPath() }));
    EXPECT_TRUE(validate.succeeded()) << validate.output.toStdString();
    // The quoted path with its blank, "%" and quote is one argument.
    const auto entry = DesktopEntry::read(launch.entryPath());
    ASSERT_TRUE(entry);
    // On disk the percent sign is doubled and the inner quote gets a backslash: 100%/zu"vi is
    // stored as 100%%/zu\"vi.
    EXPECT_EQ(entry->value("Exec"), R"("/opt/My App/100%%/zu\"vi")");

    // Three ways for an entry to stop counting as enabled: it starts another program, the GNOME
    // switch is off, or it is hidden. The first puts the foreign path in front of the old command,
    // which stays behind the #.
    const struct {
        const char* from;
        const char* to;
    } offs[] = {
        { "Exec=", "Exec=/other/zuvi #" },
        { "X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false" },
        { "Terminal=false", "Hidden=true" },
    };
    for (const auto& off : offs) {
        SCOPED_TRACE(off.to);
        ASSERT_TRUE(launch.enable());
        rewrite(off.from, off.to);
        EXPECT_EQ(launch.isEnable(), false);
        launch.updateStatus(true);
        EXPECT_EQ(launch.isEnable(), true) << "enabled again with our path";
    }

    launch.updateStatus(false);
    EXPECT_FALSE(QFile::exists(launch.entryPath()));
    EXPECT_TRUE(issues.isEmpty());
}

TEST_F(AutoLaunchDesktop, UnreadableEntryIsAbsentAndReported)
{
    ASSERT_TRUE(QDir().mkpath(launch.entryPath())); // a folder where the file should be
    // The result has three states: true, false for an entry that is missing or not ours, and
    // nullopt when the path cannot be read.
    EXPECT_EQ(launch.isEnable(), std::nullopt);
    EXPECT_FALSE(launch.enable());
    EXPECT_FALSE(launch.disable());
    EXPECT_EQ(issues,
              (QStringList { "autolaunch_failed/isEnabled", "autolaunch_failed/enable", "autolaunch_failed/disable" }));
}

/// The process-wide entry lives in the autostart folder of the environment
/// of each use, never in one named by an earlier environment.
TEST(AutoLaunchProcessWide, EntryFollowsTheUsersConfigFolder)
{
    // A path remembered from the first use would pass the first round and fail in the second.
    for (int run = 0; run < 2; ++run) {
        ScopedDesktopEnv env;
        EXPECT_EQ(QFileInfo(autoLaunch().entryPath()).absolutePath(), env.path(".config/autostart")) << run;
        autoLaunch().updateStatus(true);
        EXPECT_TRUE(QFile::exists(env.path(".config/autostart/") + QFileInfo(autoLaunch().entryPath()).fileName()));
        EXPECT_EQ(autoLaunch().isEnable(), true);
        autoLaunch().updateStatus(false);
        EXPECT_TRUE(QDir(env.path(".config/autostart")).isEmpty());
    }
}

TEST(System, VersionFromOsRelease)
{
    EXPECT_EQ(System::versionFromOsRelease("NAME=\"Debian\"\nVERSION_ID=\"12\"\n"), 12);
    EXPECT_EQ(System::versionFromOsRelease("VERSION_ID=22.04\n"), 22);
    // Without a VERSION_ID the result is 0, so 0 means unknown; of 22.04 above just the part
    // before the dot counts.
    EXPECT_EQ(System::versionFromOsRelease("ID=arch\n"), 0);
    EXPECT_GT(System::version(), 0);
    EXPECT_TRUE(System::isDesktop);
}

} // namespace
