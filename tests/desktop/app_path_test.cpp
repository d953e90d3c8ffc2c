/*
 * Checks where AppPath puts profiles, providers, programs, downloads and temporary files. The base
 * folders come from callbacks in Sources that point into a temporary directory, so the expected
 * paths can be spelled out exactly. The same sources, with two callbacks changed to return
 * nothing, then feed a second AppPath for the fallbacks.
 */
#include "desktop/app_path.h"

#include "common/storage/profile_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

TEST(AppPath, LayoutAndFallbacks)
{
    QTemporaryDir root;
    const QString systemTemp = root.filePath("systemp");
    QDir().mkpath(systemTemp);
    AppPath::Sources sources {
        [&] { return root.filePath("support"); }, [&] { return root.filePath("tmp"); }, [&] { return systemTemp; },
        [&] { return root.filePath("dl"); },      [&] { return root.filePath("bin"); },
    };
    AppPath paths(sources);
    EXPECT_EQ(paths.homeDirPath(), root.filePath("support"));
    EXPECT_TRUE(QFileInfo(paths.homeDirPath()).isDir());
    EXPECT_EQ(paths.getProfilePath("p1"), root.filePath("support/profiles/p1.yaml"));
    EXPECT_EQ(paths.getProvidersDirPath("p1"), root.filePath("support/profiles/providers/p1"));
    // An id is one plain file name: nothing it names may lie outside profiles/.
    EXPECT_THROW(paths.getProfilePath("../p1"), InvalidProfileIdError);
    // Joined to the path, this id would turn providers/.. into profiles/ itself.
    EXPECT_THROW(paths.getProvidersDirPath(".."), InvalidProfileIdError);
    // The shared file name is the MD5 of the URL as 32 hex digits, with no extension. The URL is
    // case-sensitive: B and b below give two files.
    const QString md5 = QCryptographicHash::hash("http://a/B", QCryptographicHash::Md5).toHex();
    EXPECT_EQ(paths.getSharedProxyProviderPath("http://a/B"),
              root.filePath("support/profiles/providers/_shared/proxies/") + md5);
    EXPECT_NE(paths.getSharedRuleProviderPath("http://a/B"), paths.getSharedRuleProviderPath("http://a/b"));
    EXPECT_TRUE(
        paths.getSharedRuleProviderPath("x").startsWith(root.filePath("support/profiles/providers/_shared/rules/")));
    EXPECT_EQ(paths.lockFilePath(), root.filePath("support/Zuvi.lock"));
    EXPECT_EQ(paths.corePath(), root.filePath("bin/ZuviCore"));
    EXPECT_EQ(paths.helperPath(), root.filePath("bin/zuvi-helper-service"));
    EXPECT_EQ(paths.downloadDirPath(), root.filePath("dl"));

    // The temporary directory comes back when removed.
    EXPECT_EQ(paths.tempPath(), root.filePath("tmp"));
    // paths stays the same object, so the folder has to be created by the tempPath() call and not
    // just in the constructor.
    QDir(root.filePath("tmp")).removeRecursively();
    EXPECT_EQ(paths.tempPath(), root.filePath("tmp"));
    EXPECT_TRUE(QFileInfo(root.filePath("tmp")).isDir());

    // No application-support directory: everything home-based is in the
    // system temporary directory; no downloads folder and no HOME: home.
    sources.applicationSupport = [] { return QString(); };
    sources.downloads = [] { return QString(); };
    // HOME is missing only while fallback is constructed and is back before the first path is
    // asked for, so the constructor has to settle the downloads fallback.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    AppPath fallback(sources);
    qputenv("HOME", home);
    EXPECT_EQ(fallback.homeDirPath(), systemTemp);
    EXPECT_EQ(fallback.profilesPath(), systemTemp + "/profiles");
    EXPECT_EQ(fallback.downloadDirPath(), systemTemp);
}
