// The update installer against nginx over HTTPS with a test authority: what
// counts as a package, the redirects it follows and refuses, the digest it
// demands and checks, the private folder and its file names, the
// connection taken down and brought back, and the argv a fake pkexec (first
// on the PATH) receives.

#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "nginx_tls_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "updates/package_hash.h"
#include "updates/update_download_folder.h"
#include "updates/update_installer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestivo::test {
namespace {

// The digits come out in lower case; tests upper-case and pad them to check that the installer
// accepts both forms.
QString hexDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

int modeOf(const QString& path)
{
    // lstat reports a link itself and not its target. The zeroed struct makes a missing path come
    // out as mode 0, which matches none of the expected modes.
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 07777);
}

// With an empty detail this gives the bare prefix, which tests pass to startsWith where the rest
// of the message is not pinned.
QString failedWith(const QString& detail)
{
    return localizedText(msg::updDownloadFailed) + QStringLiteral(": ") + detail;
}

// Returns a reference to the pointer, so that peer() can fill it on first use and the environment
// can clear it.
NginxTlsPeer*& shared()
{
    static NginxTlsPeer* made = nullptr;
    return made;
}

/// One nginx for the tests of a run; it and its files go before the
/// application does.
class NginxEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The pointer is still null when a filtered run used no peer, and deleting null does
        // nothing.
        delete shared();
        shared() = nullptr;
    }
};
// Registration happens during static initialisation, before the tests run; the variable exists
// only to make that call. GoogleTest owns and deletes the environment.
const auto* const nginxEnvironment = ::testing::AddGlobalTestEnvironment(new NginxEnvironment);

NginxTlsPeer& peer()
{
    // Created on first use, so a run of only the pure rule tests starts no nginx.
    if (!shared())
        shared() = new NginxTlsPeer;
    return *shared();
}

// Gives each test its own fake pkexec folder and cache folder, while nginx and its logs are shared
// by the whole run. Request counts therefore need a path no other test uses, or a count taken
// beforehand.
class UpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peer().running())
            GTEST_SKIP() << "nginx is not available";
        package = debianPackage("version 2");
        peer().serve("good.deb", package);
        // A fake pkexec first on the PATH writes its argv, one per line.
        QFile fake(bin.filePath("pkexec"));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        // The script saves its arguments to the file named in the environment and exits with
        // FAKE_PKEXEC_CODE, or 0 when that is unset or empty.
        fake.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_PKEXEC_ARGS\"\nexit "
                   "\"${FAKE_PKEXEC_CODE:-0}\"\n");
        // Closed before anything runs it, because Linux refuses to execute a file that is still
        // open for writing.
        fake.close();
        ::chmod(QFile::encodeName(fake.fileName()).constData(), 0755);
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);
        qputenv("FAKE_PKEXEC_ARGS", bin.filePath("args").toUtf8());
        // The environment outlives a test, so a failure code set by an earlier one has to be
        // cleared here.
        qunsetenv("FAKE_PKEXEC_CODE");
    }
    void TearDown() override
    {
        // Empty means SetUp skipped before it saved the PATH; GoogleTest calls TearDown even then,
        // and restoring would blank the variable.
        if (!savedPath.isEmpty())
            qputenv("PATH", savedPath);
    }

    // The hooks append to events, so one list shows which of them ran and in what order. They
    // capture the fixture, so an installer built from them must not outlive the test.
    UpdateInstaller::Deps deps()
    {
        return {
            .isConnected = [this] { return connected; },
            .disconnect = [this]() -> QCoro::Task<> {
                events << "disconnect";
                // Flips the state as a real disconnect would, so a later isConnected call in the
                // same test sees the connection down until the test sets it again.
                connected = false;
                co_return;
            },
            .reconnect = [this] { events << "reconnect"; },
            .markResume = [this](bool wasConnected, QString version) -> QCoro::Task<> {
                // Logged only for a connection that was up, so an empty events list also covers a
                // call made with false.
                if (wasConnected)
                    events << "marker " + version;
                co_return;
            },
            .versionText = [] { return QStringLiteral("1.2.3+7"); },
            .cacheBase = cache.path(),
            .launcher = { .startAfterExit = [this](const QString& program) { events << "start " + program; } },
            .extraAuthorities = { peer().authority() },
            .settleAfterDisconnectMs = 0,
        };
    }
    /// The failure text of a download, empty on success.
    QString run(const QString& url, std::optional<QString> sha, UpdateInstaller::Deps d)
    {
        // Uses a new installer per call and records its path on failure too, since tests then
        // check that the file is gone.
        UpdateInstaller installer(std::move(d));
        try {
            await(installer.downloadAndInstall(
                url, sha, [this](double v) { progress << v; }, CancelToken()));
            lastPath = installer.lastDownloadPath();
            return {};
        } catch (const UpdateInstallError& e) {
            lastPath = installer.lastDownloadPath();
            return e.text();
        }
    }
    QStringList pkexecArgs() const
    {
        // The file is missing until the fake has run, so an empty list means that pkexec was not
        // started.
        QFile file(bin.filePath("args"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString folder() const { return cache.path() + QStringLiteral("/kestivo/updates"); }
    qsizetype requestsFor(const QString& path) const
    {
        const QStringList seen = peer().requests();
        // The leading space ties the match to the whole path: "GET /files/good.deb" counts, a
        // longer path with the same ending does not. HEAD and GET requests both count.
        return std::count_if(seen.begin(), seen.end(), [&](const QString& l) { return l.endsWith(' ' + path); });
    }

    QTemporaryDir bin;
    QTemporaryDir cache;
    QByteArray savedPath;
    QByteArray package;
    bool connected = true;
    // Grows over all runs within one test; tests that make several runs clear it in between where
    // they compare the exact list.
    QStringList events;
    QList<double> progress;
    QString lastPath;
};

TEST(UpdatePackageRules, AddressesHeadersAndRedirects)
{
    // The extension is matched whatever its case and only in the path: ?x=1 after it does no harm,
    // and a .deb inside the query does not count.
    EXPECT_TRUE(UpdateInstaller::isDirectPackageUrl("https://x.test/dl/Setup.EXE"));
    EXPECT_TRUE(UpdateInstaller::isDirectPackageUrl("https://x.test/a/app.AppImage?x=1"));
    EXPECT_FALSE(UpdateInstaller::isDirectPackageUrl("https://x.test/release/page"));
    EXPECT_FALSE(UpdateInstaller::isDirectPackageUrl("https://x.test/?f=a.deb"));

    struct Header {
        std::optional<QString> disposition, type;
        bool installable;
    };
    // Either header is enough: a file name ending in .MSI outweighs text/plain, and a binary type
    // needs no file name. Parameters after the type are ignored, and with neither header the
    // answer is no.
    for (const Header& c : std::initializer_list<Header> {
             { std::nullopt, "application/octet-stream; charset=binary", true },
             { std::nullopt, "text/html", false },
             { "attachment; filename*=UTF-8''Setup.MSI", "text/plain", true },
             { "attachment; filename=\"app.deb\"", std::nullopt, true },
             { "attachment; filename=notes.txt", "text/plain", false },
             { std::nullopt, "application/vnd.debian.binary-package", true },
             { std::nullopt, "image/png", false },
             { std::nullopt, std::nullopt, false },
         })
        EXPECT_EQ(UpdateInstaller::looksInstallableFromHeaders(c.disposition, c.type), c.installable)
            << c.disposition.value_or("-").toStdString() << " / " << c.type.value_or("-").toStdString();

    const QUrl from("https://a.test/dir/x");
    struct Redirect {
        std::optional<int> status;
        std::optional<QString> location;
        std::optional<QString> next;
    };
    // A relative target is resolved against the current address and blanks around it are trimmed.
    // A plain http target, a blank one, or a status that is missing or no redirect gives no next
    // address.
    for (const Redirect& c : std::initializer_list<Redirect> {
             { 302, "/files/setup.exe", "https://a.test/files/setup.exe" },
             { 301, " https://b.test/y ", "https://b.test/y" },
             { 302, "http://b.test/y", std::nullopt },
             { 302, "  ", std::nullopt },
             { 200, "https://b.test/y", std::nullopt },
             { std::nullopt, "https://b.test/y", std::nullopt },
         }) {
        const auto next = UpdateInstaller::nextHttpsRedirect(from, c.status, c.location);
        EXPECT_EQ(next ? std::optional<QString>(next->toString()) : std::nullopt, c.next)
            << c.location.value_or("-").toStdString();
    }
}

TEST_F(UpdateInstallerTest, HeadProbeDecidesWhatIsAPackage)
{
    UpdateInstaller installer(deps());
    struct Case {
        QString url;
        bool package;
    };
    // /get/nohead answers GET with the server's default binary type but HEAD with 405, so false
    // shows that the refusal is final. The plain address ends in .deb and still fails, so the
    // scheme counts before the name.
    for (const Case& c :
         { Case { peer().url("/get/bin"), true }, Case { peer().url("/get/html"), false },
           Case { peer().url("/get/disposition"), true }, Case { peer().url("/get/nohead"), false },
           Case { peer().url("/nothing/here"), false }, Case { peer().plainUrl("/files/good.deb"), false },
           Case { "ftp://127.0.0.1/app.deb", false } })
        EXPECT_EQ(await(installer.resolveIsDirectPackageUrl(c.url)), c.package) << c.url.toStdString();
    // A package address needs no request.
    EXPECT_TRUE(await(installer.resolveIsDirectPackageUrl(peer().url("/never/asked/Setup.EXE"))));
    // The path appears nowhere else in the run, so a count of zero in the shared log proves that
    // the extension alone decided.
    EXPECT_EQ(requestsFor("/never/asked/Setup.EXE"), 0);
}

TEST_F(UpdateInstallerTest, DownloadsChecksTakesTheConnectionDownAndRunsPkexecWithTheFixedArgv)
{
    const QString url = peer().url("/files/good.deb") + "?channel=stable";
    // The digest is padded and in upper case, so success shows that it is normalised before the
    // comparison. The query, in turn, must not reach the file name checked below.
    EXPECT_EQ(run(url, "  " + hexDigest(package).toUpper() + " ", deps()), QString());
    const QString path = folder() + "/update_good.deb";
    EXPECT_EQ(lastPath, path);
    EXPECT_EQ(pkexecArgs(), (QStringList { "/usr/bin/apt-get", "install", "-y", "--no-remove", path }));
    // The resume marker comes before the disconnect, and a successful launch adds no reconnect.
    EXPECT_EQ(events, (QStringList { "marker 1.2.3+7", "disconnect" }));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);
    char origin[512] = {};
    const ssize_t length
        = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", origin, sizeof origin);
    // The attribute has no terminating zero, so its length is passed on.
    if (length >= 0) { // the file system may not keep user attributes
        EXPECT_EQ(QString::fromUtf8(origin, int(length)), url);
    }
}

TEST_F(UpdateInstallerTest, NoDigestMeansNoDownload)
{
    // Covers no digest, a blank one, one that is too short, and one of the right length, 64, whose
    // characters are not hex digits.
    for (const std::optional<QString>& sha :
         { std::optional<QString>(), std::optional<QString>("  "), std::optional<QString>("abc123"),
           std::optional<QString>(QString(64, u'g')) }) {
        EXPECT_EQ(run(peer().url("/files/nodigest.deb"), sha, deps()), failedWith("missing SHA-256"));
    }
    // No request was logged, so the digest is judged before the network is used.
    EXPECT_EQ(requestsFor("/files/nodigest.deb"), 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(pkexecArgs().isEmpty());
}

TEST_F(UpdateInstallerTest, AWrongDigestDeletesTheFileAndKeepsTheConnection)
{
    // This digest is well formed, so it passes the first check and fails only against the
    // downloaded bytes. The empty events list below shows that the comparison comes before the
    // connection is touched.
    EXPECT_EQ(run(peer().url("/files/good.deb"), hexDigest("other bytes"), deps()),
              localizedText(msg::updChecksumMismatch));
    EXPECT_FALSE(QFileInfo::exists(lastPath));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(pkexecArgs().isEmpty());
}

TEST_F(UpdateInstallerTest, RedirectsAndRefusals)
{
    const QString sha = hexDigest(package);
    struct Case {
        QString path;
        QString failure;
    };
    // /hop5 needs five redirects and succeeds, /hop6 needs six and fails, which puts the limit at
    // five. /tohttp fails at its first step because it leaves HTTPS.
    for (const Case& c : { Case { "/hop5", {} }, Case { "/hop6", failedWith("insecure or too many redirects") },
                           Case { "/tohttp", failedWith("insecure or too many redirects") } }) {
        connected = false;
        EXPECT_EQ(run(peer().url(c.path), sha, deps()), c.failure) << c.path.toStdString();
    }
    EXPECT_EQ(run(peer().plainUrl("/files/good.deb"), sha, deps()), failedWith("insecure update URL scheme"));
    // Only the prefix is checked, as the detail after it is not fixed here.
    const QString missing = run(peer().url("/missing.deb"), sha, deps());
    EXPECT_TRUE(missing.startsWith(failedWith(""))) << missing.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder() + "/update_missing.deb"));
}

TEST_F(UpdateInstallerTest, AnEndlessErrorOrRedirectBodyEndsTheDownloadAfterTheBound)
{
    constexpr qint64 huge = qint64(256) << 20;
    peer().serveHugeBody(huge);
    // Other tests fetch this package too, so the count is taken first and compared later. /huge302
    // names it as its target, and an unchanged count shows that the redirect was not followed.
    const qsizetype packageRequests = requestsFor("/files/good.deb");
    for (const QString path : { "/huge404", "/huge404z", "/huge302" }) {
        connected = false;
        EXPECT_EQ(run(peer().url(path), hexDigest(package), deps()), failedWith("reply body too large"))
            << path.toStdString();
        // nginx logs the request once the client has hung up.
        ASSERT_TRUE(waitUntil([&] { return peer().bytesSent(path) >= 0; })) << path.toStdString();
        // The bound is 256 MiB / 8 = 32 MiB, far above what the client should take yet far below
        // the full body. For /huge404z the log counts bytes after compression.
        EXPECT_LT(peer().bytesSent(path), huge / 8) << path.toStdString();
        EXPECT_TRUE(progress.isEmpty());
        EXPECT_EQ(requestsFor("/files/good.deb"), packageRequests);
    }
    // The cache folder belongs to this test alone, so a file found here would come from one of the
    // three runs.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateInstallerTest, AFailedLaunchBringsTheConnectionBackOnlyWhenItWasUp)
{
    // Makes the fake exit with a failure after it has recorded its arguments.
    qputenv("FAKE_PKEXEC_CODE", "126");
    const QString failure = localizedText(msg::updOpenInstallerFailed) + QStringLiteral(": pkexec");
    EXPECT_EQ(run(peer().url("/files/good.deb"), hexDigest(package), deps()), failure);
    EXPECT_EQ(events, (QStringList { "marker 1.2.3+7", "disconnect", "reconnect" }));

    events.clear();
    connected = false;
    EXPECT_EQ(run(peer().url("/files/good.deb"), hexDigest(package), deps()), failure);
    // The connection was down beforehand, so it is neither taken down nor brought up, although the
    // launch fails in the same way.
    EXPECT_TRUE(events.isEmpty());

    // Bytes that are no package the client knows are not started at all.
    peer().serve("odd.deb", "#!/bin/sh\necho hi\n");
    connected = true;
    events.clear();
    // The digest matches, so the refusal comes from the contents, whatever the .deb name says. By
    // then the connection is down, hence the reconnect as the last event.
    EXPECT_EQ(run(peer().url("/files/odd.deb"), hexDigest("#!/bin/sh\necho hi\n"), deps()),
              localizedText(msg::updOpenInstallerFailed) + QStringLiteral(": exec"));
    EXPECT_EQ(events.last(), QStringLiteral("reconnect"));
}

TEST_F(UpdateInstallerTest, ACancelledDownloadLeavesNoFile)
{
    // At 16 MiB the body arrives in many pieces, so the first progress report comes well before
    // the end.
    peer().serve("big.deb", debianPackage(QByteArray(16 << 20, 'x')));
    UpdateInstaller installer(deps());
    CancelToken cancel;
    bool thrown = false;
    try {
        // Cancels from inside the progress callback. The digest is wrong on purpose: a download
        // that ran to its end would fail the checksum and still not be installed.
        await(installer.downloadAndInstall(
            peer().url("/files/big.deb"), hexDigest("x"), [&](double) { cancel.cancel(); }, cancel));
    } catch (const UpdateDownloadCancelled&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/update_big.deb"));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(UpdateInstallerTest, HostileNamesAndPlantedLinksWriteNothingOutsideTheFolder)
{
    struct Name {
        QString path;
        QString file;
    };
    // The escapes hide slashes, dots, a newline and a zero byte. None of the results keeps a
    // separator, a control character or a leading dot, and an address without a name falls back to
    // "package".
    for (const Name& c :
         { Name { "/dl/..%2F..%2Fx", "update___x" }, Name { "/dl/app-setup.exe", "update_app-setup.exe" },
           Name { "/dl/%2E%2E", "update__" }, Name { "/", "update_package" },
           Name { "/dl/a%0Ab%00c.deb", "update_abc.deb" }, Name { "/dl/.hidden.deb", "update_hidden.deb" } })
        EXPECT_EQ(UpdateDownloadFolder::fileNameFor(QUrl("https://h.test" + c.path)), c.file) << c.path.toStdString();
    const QString longName = UpdateDownloadFolder::fileNameFor(QUrl("https://h.test/" + QString(4000, u'a') + ".deb"));
    // The limit applies to the part after the prefix, and the cut is made before the extension so
    // that .deb survives.
    EXPECT_EQ(longName.size(), QStringLiteral("update_").size() + UpdateDownloadFolder::kMaxNameLength);
    EXPECT_TRUE(longName.endsWith(".deb"));

    // A link planted where the package goes is replaced, never followed.
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    // Creates an empty file, so any byte written through the link would show up as a size above 0.
    QFile(victim).open(QIODevice::WriteOnly);
    // Creates the folder ahead of the download, so that the link can be put in place first.
    ASSERT_TRUE(UpdateDownloadFolder(cache.path()).prepare(nullptr));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(folder() + "/update_good.deb").constData()),
        0);
    EXPECT_EQ(run(peer().url("/files/good.deb"), hexDigest(package), deps()), QString());
    EXPECT_EQ(QFileInfo(victim).size(), 0);
    EXPECT_FALSE(QFileInfo(folder() + "/update_good.deb").isSymLink());
}

TEST_F(UpdateInstallerTest, TheFolderMustBeTheUsersOwnAndPrivate)
{
    // A folder left open to others is narrowed.
    ASSERT_TRUE(QDir().mkpath(folder()));
    ::chmod(QFile::encodeName(folder()).constData(), 0777);
    ASSERT_TRUE(UpdateDownloadFolder(cache.path()).prepare(nullptr));
    EXPECT_EQ(modeOf(folder()), 0700);

    // A folder that is a link (another user's planted one) is refused.
    QTemporaryDir elsewhere;
    // The real folder has to go before a link can take its name.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(folder()).constData()), 0);
    QString refusal;
    // The link leads to a folder the user owns, so it is refused for being a link and not for its
    // owner or mode.
    EXPECT_FALSE(UpdateDownloadFolder(cache.path()).prepare(&refusal));
    EXPECT_TRUE(refusal.endsWith("not a folder")) << refusal.toStdString();
    // The installer reports the refused folder as a failed download, and the empty target shows
    // that nothing was written through the link.
    EXPECT_TRUE(run(peer().url("/files/good.deb"), hexDigest(package), deps()).startsWith(failedWith("")));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // Only root may give a folder away, so an ordinary user's run leaves this part out.
    if (::geteuid() == 0) {
        // One that belongs to someone else.
        ::unlink(QFile::encodeName(folder()).constData());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
        EXPECT_FALSE(UpdateDownloadFolder(cache.path()).prepare(&refusal));
        EXPECT_TRUE(refusal.endsWith("belongs to another user")) << refusal.toStdString();
    }
}

TEST(UpdateAppImage, ReplacesTheRunningOneInTheUsersFolderAndStartsAfterExit)
{
    QTemporaryDir dir;
    // The literal is split because E and A are hex digits and would be read as part of the escape
    // before them. The length, 1 + 3 + 4 + 2 + 1 = 11, is given because the zero byte would
    // otherwise end the data early.
    QByteArray image("\x7f"
                     "ELF\x02\x01\x01\x00"
                     "AI\x02",
                     11);
    image += QByteArray(64, '\0');
    const QString downloaded = dir.filePath("update_app.AppImage");
    QFile(downloaded).open(QIODevice::WriteOnly);
    {
        QFile f(downloaded);
        f.open(QIODevice::WriteOnly);
        f.write(image);
    }
    const QString running = dir.filePath("Kestivo.AppImage");
    {
        QFile f(running);
        f.open(QIODevice::WriteOnly);
        f.write("old");
    }
    EXPECT_EQ(InstallerLauncher::kindOf(downloaded), PackageKind::appImage);
    // "old" has no ELF header, so the kind is read from the contents and not from the .AppImage
    // name.
    EXPECT_EQ(InstallerLauncher::kindOf(running), PackageKind::unknown);
    QStringList started;
    const InstallerLauncher::Deps deps { .startAfterExit = [&](QString program) { started << program; },
                                         .runningAppImage = running };
    const auto outcome = await(InstallerLauncher(deps).launch(downloaded));
    EXPECT_TRUE(outcome.started);
    // The path handed over is the old one, now holding the new image, so the program keeps its
    // place. The hook only records it; nothing is run.
    EXPECT_EQ(started, QStringList { running });
    QFile replaced(running);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), image);
    // The file was created without execute permission, so this mode shows that the replacement
    // sets it.
    EXPECT_EQ(modeOf(running), 0700);
}

TEST(UpdatePackageHash, StreamsAndRecognisesDigests)
{
    // Three MiB plus 17 bytes, 3145745 in all, is no multiple of a power-of-two block, so a reader
    // that dropped the last short piece would give another digest.
    QByteArray bytes(3 * (1 << 20) + 17, 'k');
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(packageSha256(buffer), hexDigest(bytes));
    EXPECT_TRUE(isSha256Hex(" " + hexDigest("a").toUpper() + " "));
    // One digit short of 64 is refused, while blanks and upper case above are accepted.
    EXPECT_FALSE(isSha256Hex(hexDigest("a").left(63)));
    EXPECT_FALSE(isSha256Hex(QString()));
}

} // namespace
} // namespace kestivo::test
