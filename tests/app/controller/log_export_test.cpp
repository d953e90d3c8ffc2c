// The diagnostics export: the archive's entries in order and presence, the
// README, the boot files a directory holds, a cancelled dialog, and no
// secret of the run in any entry but the README.

#include "controller_fixture.h"

#include "app/diagnostics/diagnostics_archive.h"
#include "app/diagnostics/log_exporter.h"
#include "common/log/file_log_sink.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Plants secrets along several paths into the diagnostics export, runs it, and reads the finished
// archive back. The fixture's save callback keeps the bytes in memory in place of a file dialog,
// and readArchive() turns them into names and texts. The connection self-test is pointed at a
// closed local port, so no outside host takes part. The last two tests call the boot file reader
// and the archive builder directly, without a controller.
const QString kToken = QStringLiteral("secrettoken4242abcd");
const QString kPassword = QStringLiteral("hunter2hunter2hunter2");

/// A run's lines with a token, a subscription address, a password and an
/// e-mail address.
QString secretLines()
{
    // Each secret has a shape of its own: a host name, a query parameter, a quoted JSON value and
    // an address in running text. One rule that scrubs a single form would leave the others.
    return QStringLiteral("GET https://panel.secretpanel.com/api/v1/client/subscribe?token=") + kToken
        + QStringLiteral("\n{\"password\": \"") + kPassword
        + QStringLiteral("\"}\nsigned in as alice.secret@example.com\n");
}

void writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

// The hash loses the order of the entries, so the names are kept in a list beside it.
struct Archive {
    QStringList names;
    QHash<QString, QString> texts;
};

/// The archive's entry names in order and their texts, read by Python's
/// zipfile (an independent reader).
Archive readArchive(const QByteArray& bytes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.zip"), QString());
    QFile zip(dir.filePath("a.zip"));
    zip.open(QIODevice::WriteOnly);
    zip.write(bytes);
    // Closed before Python opens the path, so that the buffered bytes are on disk.
    zip.close();
    QProcess python;
    python.start("python3",
                 { "-c",
                   "import json,sys,zipfile\n"
                   "z=zipfile.ZipFile(sys.argv[1])\n"
                   "print(json.dumps({'names':[i.filename for i in z.infolist()],"
                   "'texts':{i.filename:z.read(i).decode('utf-8') for i in z.infolist()}}))",
                   dir.filePath("a.zip") });
    // If Python fails or prints nothing usable, the parsed object is empty and so is the Archive
    // returned.
    python.waitForFinished(30000);
    const QJsonObject doc = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Archive archive;
    for (const auto& name : doc["names"].toArray())
        archive.names.append(name.toString());
    const QJsonObject texts = doc["texts"].toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        archive.texts.insert(it.key(), it.value().toString());
    return archive;
}

class LogExport : public ControllerFixture {
protected:
    LogExport()
    {
        // Port 0 lets the system choose a free port. Closing the socket at once leaves a number on
        // which nothing listens, so the probes meet a refusal instead of depending on a network.
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        desktop.selfTest.probeHosts = { QStringLiteral("127.0.0.1") };
        desktop.selfTest.probePort = port;
        desktop.selfTest.checkUrl = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(port);
        desktop.networkTypes = []() -> QCoro::Task<QStringList> { co_return QStringList { "ethernet" }; };
        desktop.logSink = sink.get();
        desktop.bootTempDir = boot.path();
        desktop.saveFile = [this](QString name, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
            // Kept before the cancel check, so a test can read the archive of an export that was
            // then cancelled.
            savedName = name;
            saved = bytes;
            if (cancel)
                co_return std::nullopt;
            co_return QStringLiteral("/chosen/") + name;
        };
    }

    QTcpServer closed;
    QTemporaryDir boot;
    QString savedName;
    QByteArray saved;
    bool cancel = false;
};

TEST_F(LogExport, EntriesInOrderWithoutSecrets)
{
    // Boot files: two of the runner's, one of another name, a link.
    writeFile(boot.filePath("zuvi-boot-diagnostics-100.log"), QStringLiteral("boot one\n") + secretLines());
    writeFile(boot.filePath("notes.log"), QStringLiteral("not ours"));
    writeFile(boot.filePath("zuvi-boot-diagnostics-200.txt"), QStringLiteral("not a log"));
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("outside.log"), QStringLiteral("outside the directory"));
    // The link has a name that would be accepted, but its target lies outside the directory. Its
    // text must not reach boot.log.
    QFile::link(elsewhere.filePath("outside.log"), boot.filePath("zuvi-boot-diagnostics-300.log"));
    // A log file of an earlier run written before lines were scrubbed.
    writeFile(sink->logsDir() + QStringLiteral("/zuvi.1.log"), QStringLiteral("earlier run\n") + secretLines());

    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    await(controller->init());
    for (const QString& line : secretLines().split('\n', Qt::SkipEmptyParts))
        controller->addLog(Log::app(line));
    spin(50ms);

    ASSERT_TRUE(await(controller->exportLogs()));
    EXPECT_TRUE(savedName.startsWith("Kestivo_") && savedName.endsWith(".zip")) << savedName.toStdString();
    const Archive archive = readArchive(saved);

    // Log files first (each under logs/), then the fixed entries in order.
    const QStringList logs = archive.names.filter(QRegularExpression("^logs/"));
    EXPECT_GE(logs.size(), 2);
    EXPECT_TRUE(logs.contains("logs/zuvi.1.log"));
    QStringList rest = archive.names.mid(logs.size());
    // The filter keeps the order, so equality with the leading names means that no log file stands
    // after a fixed entry.
    EXPECT_EQ(archive.names.mid(0, logs.size()), logs);
    // This entry may be there or not, so the test fixes its place and not its presence.
    const bool coreDiag = rest.contains("core_diag.txt");
    QStringList expected { "log_status.txt", "current_session.log", "connectivity.txt" };
    if (coreDiag)
        expected << "core_diag.txt";
    expected << "boot.log"
             << "README.txt";
    EXPECT_EQ(rest, expected);

    // The text starts with file 100, whose name fits; the file numbered 200 ends in .txt, and
    // notes.log has another name.
    EXPECT_TRUE(archive.texts["boot.log"].startsWith("--- zuvi-boot-diagnostics-100.log ---\nboot one\n"));
    EXPECT_FALSE(archive.texts["boot.log"].contains("outside the directory"));
    EXPECT_FALSE(archive.texts["boot.log"].contains("not ours"));
    EXPECT_TRUE(archive.texts["connectivity.txt"].startsWith("# 连接自检 @ "));
    // The harmless part of a planted line is still there, so the line did reach this entry and
    // lost only its secret.
    EXPECT_TRUE(archive.texts["current_session.log"].contains("signed in as "));
    EXPECT_TRUE(
        archive.texts["README.txt"].startsWith("Kestivo 诊断日志导出 (v1.3.0)\n============================\n"));
    EXPECT_TRUE(archive.texts["README.txt"].endsWith("\n"));

    for (auto it = archive.texts.begin(); it != archive.texts.end(); ++it) {
        for (const QString& secret :
             { kToken, kPassword, QStringLiteral("secretpanel"), QStringLiteral("alice.secret") })
            EXPECT_FALSE(it.value().contains(secret)) << it.key().toStdString() << " holds " << secret.toStdString();
    }
}

TEST_F(LogExport, WithoutCoreOrBootFilesAndCancelled)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    // With empty package information the README's title falls back to "vunknown".
    global->setPackageInfo(PackageInfo {});
    makeController();
    cancel = true;
    // A cancelled dialog makes the export answer false, although the archive had been built by
    // then.
    EXPECT_FALSE(await(controller->exportLogs()));
    const Archive archive = readArchive(saved);
    EXPECT_FALSE(archive.names.contains("core_diag.txt"));
    EXPECT_FALSE(archive.names.contains("boot.log"));
    EXPECT_TRUE(archive.names.contains("connectivity.txt"));
    EXPECT_TRUE(archive.texts["README.txt"].startsWith("Kestivo 诊断日志导出 (vunknown)\n"));
}

TEST(BootDiagnostics, MissingDirectoryGivesNone)
{
    EXPECT_EQ(await(LogExporter::readBootDiagnostics(QString())), std::nullopt);
    EXPECT_EQ(await(LogExporter::readBootDiagnostics(QStringLiteral("/nonexistent/kestivo-boot"))), std::nullopt);
    QTemporaryDir empty;
    // A directory that exists but holds no boot file gives the same nullopt as a missing one, not
    // an empty text.
    EXPECT_EQ(await(LogExporter::readBootDiagnostics(empty.path())), std::nullopt);
}

TEST(DiagnosticsArchiveBuild, AVanishedLogFileIsSkipped)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("zuvi.log"), QStringLiteral("kept"));
    DiagnosticsArchive::Contents contents;
    // The first file was never created, as if it had been rotated away between listing and
    // reading. The build leaves it out and carries on with the next.
    contents.logFiles = { dir.filePath("zuvi.2.log"), dir.filePath("zuvi.log") };
    const Archive archive = readArchive(DiagnosticsArchive::build(contents));
    // The other contents were left at their defaults, and four fixed entries appear all the same;
    // only core_diag.txt and boot.log depend on having something to hold.
    EXPECT_EQ(
        archive.names,
        (QStringList { "logs/zuvi.log", "log_status.txt", "current_session.log", "connectivity.txt", "README.txt" }));
    EXPECT_EQ(archive.texts["logs/zuvi.log"], QStringLiteral("kept"));
}

} // namespace
