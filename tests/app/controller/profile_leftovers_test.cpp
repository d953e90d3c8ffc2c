// The start's sweep of what a run cut short left among the profile bodies.

#include "app/profiles/profile_leftovers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

void plant(const QDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("body");
}

} // namespace

TEST(ProfileLeftovers, RemovesBackupsAndUnnamedBodiesOnlyInTheFolderItself)
{
    QTemporaryDir home;
    QDir profiles(home.filePath("profiles"));
    ASSERT_TRUE(profiles.mkpath("providers/kept"));
    for (const char* name : { "kept.yaml", "kept.yaml.bak", "gone.yaml", "gone.yaml.bak", "notes.txt",
                              "gone.yaml.1734600000000000.3.tmp", "Notes.YAML", "mine.YAML.bak", "other.tmp" })
        plant(profiles, name);
    plant(QDir(profiles.filePath("providers/kept")), "p.yaml");
    // A link to a file elsewhere is not a body of ours, whatever its name.
    plant(QDir(home.path()), "elsewhere.yaml");
    ASSERT_TRUE(QFile::link(home.filePath("elsewhere.yaml"), profiles.filePath("link.yaml")));

    const ProfileLeftovers removed = removeProfileLeftovers(profiles.path(), { "kept" }, true);

    EXPECT_EQ(removed.backups, 2);
    EXPECT_EQ(removed.unfinishedWrites, 1);
    EXPECT_EQ(removed.unnamedBodies, 1);
    // Names that only look like ours in another case are the user's.
    EXPECT_EQ(profiles.entryList(QDir::Files | QDir::System, QDir::Name),
              QStringList({ "Notes.YAML", "kept.yaml", "link.yaml", "mine.YAML.bak", "notes.txt", "other.tmp" }));
    EXPECT_TRUE(QFile::exists(profiles.filePath("providers/kept/p.yaml")));
    EXPECT_TRUE(QFile::exists(home.filePath("elsewhere.yaml")));
}

TEST(ProfileLeftovers, WithoutAStoredListTheBodiesStay)
{
    QTemporaryDir home;
    QDir profiles(home.path());
    plant(profiles, "a.yaml");
    plant(profiles, "a.yaml.bak");
    const ProfileLeftovers removed = removeProfileLeftovers(profiles.path(), {}, false);
    EXPECT_EQ(removed.backups, 1);
    EXPECT_EQ(removed.unnamedBodies, 0);
    EXPECT_TRUE(QFile::exists(profiles.filePath("a.yaml")));
    EXPECT_EQ(removeProfileLeftovers(home.filePath("missing"), {}, true).backups, 0);
}

} // namespace kestivo::test
