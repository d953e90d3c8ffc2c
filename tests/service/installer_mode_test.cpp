// The installer mode run as root against a temporary prefix, with a fake
// systemctl first on PATH that records its calls.

#include "helper_protocol/helper_protocol.h"
#include "service/installer_mode.h"

#include "support/helper_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestivo::helper;
using namespace kestivo::helper_protocol;
using namespace kestivo::test;

namespace {

// A source helper with a dummy core, a prefix to install into and a fake systemctl. The port is
// picked once, so all runs of one test share it. Member order matters: calls is built from bin.
struct Installation {
    QString port = QString::number(freePort());
    HelperProcess source { QByteArray("#!/bin/sh\nexit 0\n") };
    QTemporaryDir prefix;
    QTemporaryDir bin;
    QString calls = bin.filePath("calls");

    Installation()
    {
        // Appends the arguments of each call as one line and succeeds, so the order of calls can
        // be compared later.
        writeExecutable(bin.filePath("systemctl"), "#!/bin/sh\necho \"$@\" >> \"" + calls.toUtf8() + "\"\n");
    }

    // Runs the source helper and waits up to 30 seconds for it to end. A wrapper is a command that
    // receives the helper's path and arguments as its own last arguments, as setpriv does below.
    QProcess::ProcessState run(QStringList args, QProcess& process, const QStringList& wrapper = {})
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        // The fake's directory must come first, or the machine's real systemctl would be found.
        environment.insert("PATH", bin.path() + ":" + environment.value("PATH"));
        process.setProcessEnvironment(environment);
        // Added to each run so that no test installs into the real system directories.
        args << "--prefix" << prefix.path();
        if (wrapper.isEmpty())
            process.start(source.helperPath(), args);
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList { source.helperPath() } + args);
        process.waitForFinished(30000);
        return process.state();
    }
    QString at(const char* path) const { return prefix.path() + QLatin1String(path); }
    QStringList systemctlCalls() const
    {
        QFile file(calls);
        // If systemctl was never called, the file doesn't exist, the open fails and the list comes
        // out empty.
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

mode_t modeOf(const QString& path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky.
    // A path that can't be examined gives 0, as info starts zeroed.
    return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty, so two missing files would compare equal.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(InstallerMode, InstallsAndRemovesTheService)
{
    Installation install;
    QProcess process;
    install.run({ kInstallMode, "--key-file", install.source.home() + "/.helper_auth", "--port", install.port },
                process);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();

    const QString keyDir = install.at(kKeyDir);
    const QString installDir = install.at(kInstallDir);
    // The key directory and file are closed to all but their owner, while the program directory
    // and helper stay readable and executable for everyone.
    EXPECT_EQ(modeOf(keyDir), 0700u);
    EXPECT_EQ(modeOf(keyDir + "/helper.auth"), 0600u);
    EXPECT_EQ(contentOf(keyDir + "/helper.auth"), HelperProcess::kKey);
    EXPECT_EQ(modeOf(installDir), 0755u);
    EXPECT_EQ(modeOf(installDir + "/zuvi-helper-service"), 0755u);
    EXPECT_EQ(contentOf(installDir + "/ZuviCore"), contentOf(install.source.corePath()));
    EXPECT_EQ(contentOf(installDir + "/zuvi-helper-service"), contentOf(install.source.helperPath()));
    const QByteArray unit = contentOf(install.at(kUnitDir) + "/zuviHelperService.service");
    // Compares the line up to its newline, so an extra argument would fail. The key appears only
    // as a path, because command lines can be read by other users.
    EXPECT_TRUE(unit.contains(("ExecStart=\"" + installDir + "/zuvi-helper-service\" --auth-file \"" + keyDir
                               + "/helper.auth\" --port " + install.port + " --service-name zuviHelperService\n")
                                  .toUtf8()));
    EXPECT_FALSE(unit.contains("AUTH") || unit.contains("TOKEN"));
    EXPECT_EQ(contentOf(install.at(kUnitDir) + "/zuviHelperService.socket"),
              helperSocketUnitText(install.port.toUShort()).toUtf8());
    // The order counts: systemd must reload before it knows the new units, and the socket is up
    // before the service that requires it starts.
    EXPECT_EQ(install.systemctlCalls(),
              (QStringList { "daemon-reload", "enable zuviHelperService.socket zuviHelperService.service",
                             "restart zuviHelperService.socket", "start zuviHelperService.service" }));

    // A second installation stops the installed unit first.
    QFile::remove(install.calls);
    // The call log was just deleted, so entry 0 belongs to this second run.
    QProcess again;
    install.run({ kInstallMode, "--key-file", install.source.home() + "/.helper_auth", "--port", install.port }, again);
    // value() gives an empty string if nothing was called, so the check fails instead of reading
    // past the end.
    EXPECT_EQ(install.systemctlCalls().value(0), "stop zuviHelperService.service");

    QFile::remove(install.calls);
    QProcess removal;
    install.run({ kUninstallMode }, removal);
    EXPECT_EQ(removal.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(keyDir));
    EXPECT_FALSE(QFileInfo::exists(installDir));
    EXPECT_FALSE(QFileInfo::exists(install.at(kUnitDir) + "/zuviHelperService.service"));
    EXPECT_FALSE(QFileInfo::exists(install.at(kUnitDir) + "/zuviHelperService.socket"));
    EXPECT_EQ(install.systemctlCalls(),
              (QStringList { "stop zuviHelperService.service zuviHelperService.socket",
                             "disable zuviHelperService.service zuviHelperService.socket", "daemon-reload" }));
}

TEST(InstallerMode, RefusesBadKeysAndOrdinaryUsers)
{
    Installation install;
    QFile bad(install.source.home() + "/bad");
    bad.open(QIODevice::WriteOnly);
    bad.write("not a key");
    bad.close();
    // Points to a valid key, so being a link is the only ground for refusing it.
    QFile::link(install.source.home() + "/.helper_auth", install.source.home() + "/linked");
    for (const QString& key : { install.source.home() + "/bad", install.source.home() + "/linked" }) {
        QProcess process;
        install.run({ kInstallMode, "--key-file", key, "--port", install.port }, process);
        EXPECT_EQ(process.exitCode(), 2);
    }
    QProcess user;
    // The key is valid here, so only the unprivileged user can be the reason for the failure. The
    // different exit code, 1 instead of 2, tells the two refusals apart.
    install.run({ kInstallMode, "--key-file", install.source.home() + "/.helper_auth", "--port", install.port }, user,
                { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    EXPECT_EQ(user.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(install.at(kKeyDir)));
    // Covers the two runs with bad keys as well, since they share this call log.
    EXPECT_TRUE(install.systemctlCalls().isEmpty());
}

// The current unit also has "Helper" in its name and must be exempt, or it would count as a
// leftover of itself.
TEST(InstallerMode, StaleHelperUnitNames)
{
    EXPECT_TRUE(isStaleHelperUnit("OldHelperService.service"));
    EXPECT_TRUE(isStaleHelperUnit("x.helper.service"));
    EXPECT_FALSE(isStaleHelperUnit("zuviHelperService.service"));
    EXPECT_FALSE(isStaleHelperUnit("nginx.service"));
}

TEST(InstallerMode, UnitsPassSystemdVerification)
{
    // systemd-analyze works offline: no running service manager is needed.
    HelperProcess source;
    QTemporaryDir units;
    // systemd takes a unit's name from its file name, so these names must match the ones the units
    // use for each other.
    const QString service = units.filePath("zuviHelperService.service");
    const QString socket = units.filePath("zuviHelperService.socket");
    const QByteArray serviceText = helperUnitText(source.helperPath(), source.keyFile(), 47890).toUtf8();
    for (const auto& [path, text] :
         { std::pair { service, serviceText }, std::pair { socket, helperSocketUnitText(47890).toUtf8() } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QProcess verify;
    // Both files are passed together because the service requires the socket unit. Manual page
    // lookups are switched off, as they depend on what the machine has installed.
    verify.start("systemd-analyze", { "verify", "--man=no", service, socket });
    ASSERT_TRUE(verify.waitForFinished(60000));
    EXPECT_EQ(verify.exitCode(), 0);
    EXPECT_EQ(verify.readAllStandardError().toStdString(), "") << "warnings count as errors here";
    // A trailing newline pins the whole value. The capability line ends in a space instead, so
    // further capabilities may follow the three named.
    for (const char* line : { "ProtectSystem=strict\n", "NoNewPrivileges=yes\n", "Requires=zuviHelperService.socket\n",
                              "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_NET_RAW " })
        EXPECT_TRUE(serviceText.contains(line)) << line;
    // The socket must listen on loopback only, out of reach of other machines.
    EXPECT_TRUE(helperSocketUnitText(47890).contains("ListenStream=127.0.0.1:47890\n"));
}

TEST(InstallerMode, LaunchStartsTheInstalledHelperWithoutAServiceManager)
{
    Installation install;
    const QStringList request { kLaunchMode, "--key-file", install.source.home() + "/.helper_auth", "--port",
                                install.port };
    {
        // Someone else holds the port: the launch fails, it does not take
        // the squatter for the helper.
        QTcpServer squatter;
        // Holds the port until the end of this block; the launch after it needs the port free
        // again.
        ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), install.port.toUShort()));
        QProcess taken;
        install.run(request, taken);
        EXPECT_EQ(taken.exitCode(), 4);
    }
    QProcess process;
    install.run(request, process);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    // Counts for both launches, the failed one included.
    EXPECT_TRUE(install.systemctlCalls().isEmpty());
    EXPECT_EQ(contentOf(install.at(kKeyDir) + "/helper.auth"), HelperProcess::kKey);
    const QByteArray version = "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + install.port.toUtf8()
        + "\r\nx-zuvi-helper: " + HelperProcess::kKey + "\r\nConnection: close\r\n\r\n";
    // The launching process has already exited, so this answer shows that the helper goes on
    // running without it.
    EXPECT_EQ(sendRaw(install.port.toUShort(), version).body, "6");

    // Removal ends it.
    QProcess removal;
    install.run({ kUninstallMode }, removal);
    EXPECT_EQ(removal.exitCode(), 0);
    // Asks repeatedly, as the helper may need a moment to go away; status 0 is taken to mean that
    // no answer came.
    EXPECT_TRUE(eventually([&] { return sendRaw(install.port.toUShort(), version, 1000).status == 0; }));
}
