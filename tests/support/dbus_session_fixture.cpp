#include "dbus_session_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

// A session bus that only offers what is already running: no service files,
// so that no secret store can be started on demand.
const char* kBareBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

QProcessEnvironment sessionEnvironment(const QString& home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInSessionEnv), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // no X display: nothing may start a bus on its own
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

/// A shell script that runs "$0" once per filter, stopping at the first failure.
/// The program path and filters are arguments, never part of the script text.
QString stepsScript(int steps)
{
    QStringList runs;
    for (int i = 1; i <= steps; ++i)
        runs.append(QStringLiteral("KESTIVO_TEST_STEP=%1 \"$0\" --gtest_filter=\"$%1\"").arg(i));
    return runs.join(QStringLiteral(" && "));
}

} // namespace

SessionRun runInSession(DesktopSession kind, const QString& home, const QStringList& filters)
{
    QProcess session;
    session.setProcessEnvironment(sessionEnvironment(home));
    session.setProcessChannelMode(QProcess::MergedChannels);
    QString script = stepsScript(int(filters.size()));
    QString program = QStringLiteral("dbus-run-session");
    QStringList arguments;
    switch (kind) {
    case DesktopSession::keyring:
        // the keyring's password comes on stdin
        script = QStringLiteral("printf test-keyring | gnome-keyring-daemon --unlock --components=secrets "
                                ">/dev/null 2>&1 && ")
            + script;
        arguments = { QStringLiteral("--") };
        break;
    case DesktopSession::busWithoutStore: {
        const QString config = QDir(home).filePath(QStringLiteral("bare-bus.conf"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(kBareBusConfig);
        arguments = { QStringLiteral("--config-file=") + config, QStringLiteral("--") };
        break;
    }
    case DesktopSession::noBus:
        program.clear();
        break;
    }
    arguments += { QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath() };
    arguments += filters;
    if (program.isEmpty())
        program = arguments.takeFirst();
    session.start(program, arguments);
    SessionRun run;
    if (!session.waitForFinished(180000)) {
        session.kill();
        session.waitForFinished();
    }
    run.exitCode = session.exitStatus() == QProcess::NormalExit ? session.exitCode() : -1;
    run.output = QString::fromUtf8(session.readAll());
    return run;
}

bool sessionPassed(const SessionRun& run, int tests)
{
    return run.exitCode == 0 && run.output.count(QStringLiteral("[  PASSED  ] 1 test")) == tests
        && !run.output.contains(QStringLiteral("SKIPPED"));
}

} // namespace kestivo::test
