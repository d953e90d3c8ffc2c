/*
 * Checks how invalid certificates are classified and reported, using real ones that the openssl
 * tool makes once for the suite. makeAudit ties an audit to a Preferences object, a callback that
 * records reports and a clock that a test can move, so expiry is reached by shifting the time.
 * Reports arrive asynchronously, and a flag in the preferences holds back repeats even after a
 * restart. The tests therefore wait for the reports they expect and then give unexpected ones a
 * moment to appear.
 */
#include "desktop/tls_audit.h"

#include "state/preferences.h"
#include "support/async_test.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// One call of the report callback. The tags keep their order, which the checks on the last tag
// depend on.
struct Report {
    QString type, detail;
    CrashTags tags;
};

// Certificates made by the openssl tool: a self-signed one, and a leaf for
// another host signed by a test authority; both valid for 30 days from now.
class Certificates : public ::testing::Test {
protected:
    // Runs once, before the first test; the tests only read these files. The order matters: the
    // leaf can be signed only when the authority's certificate and key and the signing request
    // exist.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir();
        auto run = [](const QStringList& args) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir->path());
            openssl.setProcessChannelMode(QProcess::MergedChannels);
            openssl.start(QStringLiteral("openssl"), args);
            openssl.waitForFinished(60000);
            // A failure here leaves the lambda only, so the later commands still run and report
            // errors of their own.
            ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
        };
        // "-nodes" leaves the keys unencrypted; otherwise openssl would ask for a passphrase and
        // the run would hang until the timeout.
        const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        run(QStringList { "req", "-x509" } + ec
            + QStringList { "-keyout", "self.key", "-out", "self.pem", "-days", "30", "-subj", "/CN=panel.test" });
        run(QStringList { "req", "-x509" } + ec
            + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/O=Test/CN=Test Root" });
        run(QStringList { "req", "-new" } + ec
            + QStringList { "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=wrong.host.test" });
        // The result names "Test Root" as issuer and "wrong.host.test" as subject. That difference
        // is what keeps the leaf from being classed as self-signed.
        run({ "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "30",
              "-out", "leaf.pem" });
    }
    // Deleting the object also removes the directory with the keys and certificates.
    static void TearDownTestSuite() { delete dir; }

    static QSslCertificate load(const char* name)
    {
        QFile file(dir->filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QSslCertificate(&file, QSsl::Pem);
    }

    // A new directory for each test, so no flag from an earlier test can hold back a report.
    // Directory, store and preferences depend on each other in this order.
    QTemporaryDir prefsDir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(prefsDir.filePath(QStringLiteral("prefs.json")));
    Preferences prefs { store };
    QList<Report> reports;
    // The audit reads this through its clock callback at the time of use, so a test may move it
    // before or after building the audit.
    QDateTime now = QDateTime::currentDateTime();
    // Takes the preferences as a parameter so that a test can play a restart with a second object
    // on the same store.
    TlsAudit makeAudit(Preferences& on)
    {
        return TlsAudit(
            on,
            [this](const QString& type, const QString& detail, const CrashTags& tags) {
                reports.append({ type, detail, tags });
            },
            [this] { return now; });
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* Certificates::dir = nullptr;

TEST_F(Certificates, ClassifiedByDatesThenNames)
{
    const auto self = load("self.pem");
    const auto leaf = load("leaf.pem");
    ASSERT_FALSE(self.isNull());
    ASSERT_FALSE(leaf.isNull());
    const QDateTime today = QDateTime::currentDateTime();
    EXPECT_EQ(TlsAudit::classify(self, today), QStringLiteral("self_signed"));
    EXPECT_EQ(TlsAudit::classify(leaf, today), QStringLiteral("untrusted_or_mismatch"));
    // The leaf is good for 30 days, so 60 days on it is past its end. The dates win over the
    // names: the same certificate was "untrusted_or_mismatch" a line earlier, and the next check
    // shows the same for the self-signed one.
    EXPECT_EQ(TlsAudit::classify(leaf, today.addDays(60)), QStringLiteral("expired"));
    EXPECT_EQ(TlsAudit::classify(self, today.addDays(-2)), QStringLiteral("not_yet_valid"));
    EXPECT_EQ(TlsAudit::classify(QSslCertificate(), today), QStringLiteral("unreadable"));
    // Bytes that cannot be parsed give a null certificate, so they end in the same class as an
    // empty one.
    EXPECT_EQ(TlsAudit::classify(QSslCertificate(QByteArray("not a certificate")), today),
              QStringLiteral("unreadable"));
}

TEST_F(Certificates, AnExpiredLeafOnAnEmptyTrustStoreIsReportedOncePerInstallation)
{
    now = now.addDays(60);
    {
        // The inner scope ends this audit before the restart is played below.
        TlsAudit audit = makeAudit(prefs);
        for (int i = 0; i < 5; ++i)
            audit.invalidCertAccepted(QStringLiteral("subscribe"), load("leaf.pem"), true);
        ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
        // Time for a second report to appear, as the wait above already ends with the first.
        spin(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].type, QStringLiteral("tls_invalid_cert_accepted"));
    // With an empty trust store the detail gets a third part, "leaf"; reports made against the
    // system's roots have two.
    EXPECT_EQ(reports[0].detail, QStringLiteral("subscribe|expired|leaf"));
    const CrashTags tags { { QStringLiteral("tls_channel"), QStringLiteral("subscribe") },
                           { QStringLiteral("tls_reason"), QStringLiteral("expired") },
                           { QStringLiteral("tls_trust_store"), QStringLiteral("empty") } };
    EXPECT_EQ(reports[0].tags, tags);
    // The key carries "v2" for an empty trust store and "v1" for the system's roots, so a report
    // of one kind does not hold back the other.
    EXPECT_TRUE(await(prefs.getFlag(QStringLiteral("tls_audit_v2_subscribe_expired"))));

    // After a restart the stored flag holds it back.
    store->reload();
    // New preferences and a new audit share nothing with the old ones but the store, so what is
    // remembered must come from there.
    Preferences reopened(store);
    TlsAudit restarted = makeAudit(reopened);
    restarted.invalidCertAccepted(QStringLiteral("subscribe"), load("leaf.pem"), true);
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(Certificates, AWrongHostIsOnlyWorthReportingAgainstTheSystemsRoots)
{
    TlsAudit audit = makeAudit(prefs);
    // The clock is not moved here, so the leaf is within its dates and its class is
    // "untrusted_or_mismatch". Against an empty store no chain can be verified, so that class
    // would say nothing about the server.
    audit.invalidCertAccepted(QStringLiteral("oss"), load("leaf.pem"), true);
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(reports.isEmpty());
    // The hook is bound to its channel and reports against the system's roots, as the "system" tag
    // below shows. The two certificates differ in reason and so count as two separate reports.
    audit.hookFor(QStringLiteral("api"))(load("leaf.pem"));
    audit.hookFor(QStringLiteral("api"))(load("self.pem"));
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[0].detail, QStringLiteral("api|untrusted_or_mismatch"));
    EXPECT_EQ(reports[0].tags.last().second, QStringLiteral("system"));
    EXPECT_EQ(reports[1].detail, QStringLiteral("api|self_signed"));
    EXPECT_EQ(TlsAudit::dedupKey(QStringLiteral("api"), QStringLiteral("self_signed"), false),
              QStringLiteral("tls_audit_v1_api_self_signed"));
}

} // namespace
