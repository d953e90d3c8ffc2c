/*
 * Checks the log and crash marker kept during start-up: line format, choice of folder, boot
 * against runtime errors, removal of old logs, and links found at the file names. BootDiagnostics
 * holds its state statically, so the fixture resets it around each test. The folder is chosen from
 * environment variables, which the tests set for a limited scope and then put back.
 */
#include "common/boot_diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace kestivo::test {

namespace {

// Sets an environment variable, or unsets it when given no value, and restores the former state on
// leaving the scope. Values for the same name must be nested, as each restores what it found.
class EnvValue {
public:
    EnvValue(const char* name, const std::optional<QString>& value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~EnvValue()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// Gives each test its own log folder. The reset in SetUp() runs after the members have set the
// environment, and the one in TearDown() runs before they restore it.
class BootDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { BootDiagnostics::resetForTests(); }
    void TearDown() override { BootDiagnostics::resetForTests(); }

    QString logText() const
    {
        QFile file(BootDiagnostics::logFilePath());
        // An ASSERT cannot be used in a function that returns a value; on failure the text just
        // comes back empty.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // Declared first because tmpdir takes its path. Members are destroyed in reverse, so the
    // variables are restored before the folder is removed.
    QTemporaryDir dir;
    EnvValue tmpdir { "TMPDIR", dir.path() };
    EnvValue temp { "TEMP", std::nullopt };
    EnvValue tmp { "TMP", std::nullopt };
};

} // namespace

TEST(BootLineFormat, ElapsedFieldIsSixWideAndDetailIsScrubbed)
{
    struct Case {
        qint64 ms;
        const char* name;
        std::optional<QString> detail;
        const char* line;
    };
    // 42 is padded with four spaces to six places, 100000 fills them exactly, and the seven digits
    // of 1234567 widen the field instead of being cut.
    const Case cases[] = {
        { 42, "main:entry", QStringLiteral("args=0"), "[    42ms] main:entry :: args=0" },
        { 100000, "main:before-runApp", std::nullopt, "[100000ms] main:before-runApp" },
        { 1234567, "x", std::nullopt, "[1234567ms] x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BootDiagnostics::formatLine(c.ms, QString::fromLatin1(c.name), c.detail),
                  QString::fromLatin1(c.line));
    const QString masked
        = BootDiagnostics::formatLine(1, QStringLiteral("s"), QStringLiteral("user alice.smith@example.com"));
    EXPECT_FALSE(masked.contains(QStringLiteral("alice.smith@example.com"))) << masked.toStdString();
    // The space and the exclamation mark each become an underscore; an empty prefix falls back to
    // app.
    EXPECT_EQ(BootDiagnostics::sanitizePrefix(QStringLiteral("zu vi!")), QStringLiteral("zu_vi_"));
    EXPECT_EQ(BootDiagnostics::sanitizePrefix(QString()), QStringLiteral("app"));
}

TEST(BootLogPlace, TemporaryDirectoryChoice)
{
    QTemporaryDir a;
    QTemporaryDir b;
    {
        // Each block's values are restored at its closing brace, so no case sees another's
        // settings. TMP serves when it is the only one set, and TMPDIR wins when both are.
        EnvValue t1("TMPDIR", std::nullopt);
        EnvValue t2("TEMP", std::nullopt);
        EnvValue t3("TMP", b.path());
        EXPECT_EQ(BootDiagnostics::logDirectory(), b.path());
    }
    {
        EnvValue t1("TMPDIR", a.path());
        EnvValue t2("TEMP", std::nullopt);
        EnvValue t3("TMP", b.path());
        EXPECT_EQ(BootDiagnostics::logDirectory(), a.path());
    }
    // With none of them the log goes to the user's runtime directory, else
    // the system's temporary one: never beside the executable, a folder the
    // user may not own or others may read.
    {
        EnvValue t1("TMPDIR", std::nullopt);
        EnvValue t2("TEMP", std::nullopt);
        EnvValue t3("TMP", std::nullopt);
        EnvValue runtime("XDG_RUNTIME_DIR", a.path());
        EXPECT_EQ(BootDiagnostics::logDirectory(), a.path());
    }
    {
        EnvValue t1("TMPDIR", std::nullopt);
        EnvValue t2("TEMP", std::nullopt);
        EnvValue t3("TMP", std::nullopt);
        EnvValue runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(BootDiagnostics::logDirectory(), QStringLiteral("/tmp"));
        EXPECT_NE(BootDiagnostics::logDirectory(),
                  QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2));
    }
}

TEST_F(BootDiagnosticsTest, BootErrorLeavesMarkerAndNextStartReportsIt)
{
    BootDiagnostics::step(QStringLiteral("main:entry"), QStringLiteral("args=0"));
    BootDiagnostics::error(QStringLiteral("shared-prefs-corrupt"), QStringLiteral("bad file"),
                           QStringLiteral("#0 frame one\n#1 frame two"));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("===== boot "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ms] main:entry :: args=0\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("] ERROR/shared-prefs-corrupt :: bad file\n#0 frame one\n#1 frame two\n")));
    EXPECT_TRUE(QFileInfo::exists(BootDiagnostics::crashMarkerPath()));
    EXPECT_TRUE(BootDiagnostics::crashMarkerPath().endsWith(QStringLiteral("/zuvi-zuvi-boot-crashed.marker")));

    // Asking consumes the marker: the first call reports the crash and removes the file, so the
    // second returns false and one crash is reported once.
    EXPECT_TRUE(BootDiagnostics::lastSessionDidCrash());
    EXPECT_FALSE(QFileInfo::exists(BootDiagnostics::crashMarkerPath()));
    EXPECT_FALSE(BootDiagnostics::lastSessionDidCrash());
}

TEST_F(BootDiagnosticsTest, ErrorAfterBootPhaseIsRuntimeErrorWithoutMarker)
{
    // Has to come before the error: from here on errors are logged as runtime errors and leave no
    // marker, so the next start does not take them for a failed boot.
    BootDiagnostics::markBootPhaseEnded();
    BootDiagnostics::error(QStringLiteral("xboard-services"), QStringLiteral("no config"));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("main:boot-phase-ended :: subsequent ERROR/* → RUNTIME-ERROR/*")));
    EXPECT_TRUE(text.contains(QStringLiteral("] RUNTIME-ERROR/xboard-services :: no config")));
    EXPECT_FALSE(text.contains(BootDiagnostics::kErrorMark));
    EXPECT_FALSE(QFileInfo::exists(BootDiagnostics::crashMarkerPath()));
}

TEST_F(BootDiagnosticsTest, KeepsTheNewestThreeLogsOfItsOwnPrefix)
{
    const QDir d(dir.path());
    const time_t now = time(nullptr);
    for (int i = 0; i < 4; ++i) {
        const QString name = d.filePath(QStringLiteral("zuvi-boot-diagnostics-%1.log").arg(900001 + i));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The files are created almost at once, so their times are set 10 s apart, from 1000 s ago
        // for 900001 to 970 s ago for 900004, to make the order of age certain.
        utimbuf times { now - 1000 + i * 10, now - 1000 + i * 10 };
        ::utime(QFile::encodeName(name).constData(), &times);
    }
    // One file has another prefix and the other no number where the rest have one; both must
    // survive and not count towards the three.
    for (const char* other : { "other-boot-diagnostics-1.log", "zuvi-boot-diagnostics-x.log" }) {
        QFile f(d.filePath(QString::fromLatin1(other)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The first step creates this run's log and clears old ones. The new log counts as one of the
    // three, so only 900003 and 900004 remain of the four.
    BootDiagnostics::step(QStringLiteral("main:entry"));

    QStringList left = d.entryList({ QStringLiteral("zuvi-boot-diagnostics-*.log") }, QDir::Files, QDir::Name);
    left.sort();
    QStringList expected { QFileInfo(BootDiagnostics::logFilePath()).fileName(),
                           QStringLiteral("zuvi-boot-diagnostics-900003.log"),
                           QStringLiteral("zuvi-boot-diagnostics-900004.log"),
                           QStringLiteral("zuvi-boot-diagnostics-x.log") };
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFileInfo::exists(d.filePath(QStringLiteral("other-boot-diagnostics-1.log"))));
}

TEST_F(BootDiagnosticsTest, LinksPlantedAtTheLogAndMarkerNamesAreNotFollowed)
{
    // The folder may be shared and the names are predictable: a link left
    // there by someone else must not make the program write through it.
    QFile victim(dir.filePath("victim"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    // Read access for others is set so that tightening the permissions through the link would show
    // up as well, not just a changed content.
    ASSERT_TRUE(QFile::setPermissions(victim.fileName(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::link(victim.fileName(), BootDiagnostics::logFilePath()));
    ASSERT_TRUE(QFile::link(victim.fileName(), BootDiagnostics::crashMarkerPath()));

    // The step writes to the log name and the error also to the marker name, so both links are put
    // to the test.
    BootDiagnostics::step("main:entry");
    BootDiagnostics::error("boot", "failed");

    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(victim.permissions() & QFileDevice::ReadOther);
}

} // namespace kestivo::test
