#include "common/storage/app_path.h"

#include "common/storage/profile_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestivo;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return S_ISDIR(info.st_mode) ? info.st_mode & 07777 : 0;
}

} // namespace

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
    EXPECT_THROW(paths.getProvidersDirPath(".."), InvalidProfileIdError);
    // Nor may a profile's own providers folder be the one all profiles share
    // (deleting the profile deletes its folder).
    EXPECT_THROW(paths.getProvidersDirPath("_shared"), InvalidProfileIdError);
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
    QDir(root.filePath("tmp")).removeRecursively();
    EXPECT_EQ(paths.tempPath(), root.filePath("tmp"));
    EXPECT_TRUE(QFileInfo(root.filePath("tmp")).isDir());

    // No application-support directory: everything home-based is in a
    // directory of this user's own inside the system temporary directory
    // (it holds the helper key and is the core's directory); no downloads
    // folder and no HOME: home.
    sources.applicationSupport = [] { return QString(); };
    sources.downloads = [] { return QString(); };
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    AppPath fallback(sources);
    qputenv("HOME", home);
    const QString own = systemTemp + "/zuvi-" + QString::number(::getuid());
    EXPECT_EQ(fallback.homeDirPath(), own);
    EXPECT_EQ(fallback.profilesPath(), own + "/profiles");
    EXPECT_EQ(fallback.downloadDirPath(), own);
    EXPECT_EQ(modeOf(own), 0700u);

    // Taken by another user first, or planted as a link: another private
    // directory is made instead.
    QDir(own).removeRecursively();
    QDir().mkpath(own);
    ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    const QString taken = AppPath(sources).homeDirPath();
    EXPECT_TRUE(taken.startsWith(systemTemp + "/zuvi-")) << taken.toStdString();
    EXPECT_NE(taken, own);
    EXPECT_EQ(modeOf(taken), 0700u);
    QDir(own).removeRecursively();
    QFile::link(root.filePath("support"), own);
    const QString linked = AppPath(sources).homeDirPath();
    EXPECT_NE(linked, own);
    EXPECT_EQ(modeOf(linked), 0700u);
}

TEST(AppPath, CoreFileOfItsOwn)
{
    // A copy told to use a core file of its own never ends the cores that
    // other copies run from the file beside the program; a relative value
    // would depend on the working folder and is not taken.
    QTemporaryDir root;
    AppPath::Sources sources { [&] { return root.filePath("support"); }, [&] { return root.filePath("tmp"); },
                               [&] { return root.filePath("tmp"); }, [&] { return root.filePath("dl"); },
                               [&] { return root.filePath("bin"); } };
    const struct {
        const char* value;
        QString expected;
    } cases[] = {
        { nullptr, root.filePath("bin/ZuviCore") },
        { "", root.filePath("bin/ZuviCore") },
        { "private/ZuviCore", root.filePath("bin/ZuviCore") },
        { "/srv/test/./cores/../ZuviCore", "/srv/test/ZuviCore" },
    };
    for (const auto& c : cases) {
        if (c.value)
            qputenv("KESTIVO_CORE_PATH", c.value);
        else
            qunsetenv("KESTIVO_CORE_PATH");
        EXPECT_EQ(AppPath(sources).corePath(), c.expected) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("KESTIVO_CORE_PATH");
}

TEST(AppPath, NoPrivateHomeIsAnErrorNeverTheSharedDirectory)
{
    // No application-support directory and a temporary directory that lies
    // under a regular file, so that nothing can be made inside it (root
    // ignores permission bits, not ENOTDIR): as named directly, and through
    // TMPDIR as the platform reads it.
    QTemporaryDir root;
    const QString file = root.filePath("file");
    QFile regular(file);
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    const QString shared = file + "/tmp";
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared));
    const std::function<QString()> sources[] = { [&] { return shared; }, AppPath::platformSources().systemTemporary };
    for (const auto& systemTemporary : sources) {
        AppPath::Sources s { [] { return QString(); }, [&] { return root.filePath("tmp"); }, systemTemporary,
                             [&] { return root.filePath("dl"); }, [&] { return root.filePath("bin"); } };
        try {
            const QString home = AppPath(s).homeDirPath();
            ADD_FAILURE() << "home settled on " << home.toStdString();
        } catch (const HomeDirError&) { }
    }
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}
