// Certificate decisions against an HTTPS stand-in panel with certificates
// made by openssl at test time: a test CA trusted through the test-only
// setting, a certificate for another host name, and a self-signed one.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/certificate_verifier.h"
#include "boardsdk/http_service.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

// The token is deliberately invalid: the panel's own refusal is a recognisable answer, and it can
// only arrive once the connection has been accepted.
const QString kPanelAnswerPath = QStringLiteral("/passport/auth/token2Login?verify=nothing");

class Certificates : public ::testing::Test {
protected:
    // Runs once for the whole suite. The authority comes first because issue() signs with its key,
    // and it is registered as a trusted root before any test starts.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"),
                  "-days", "2", "-subj", "/CN=Kestivo Test CA" });
        issue("panel", "subjectAltName=IP:127.0.0.1,DNS:localhost");
        // Signed by the trusted authority but valid for another host only, so the name is its one
        // defect. The self-signed certificate below is the reverse: the right address, no trusted
        // issuer.
        issue("other", "subjectAltName=DNS:other.test");
        openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("self.key"), "-out",
                  path("self.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" });
        CertificateVerifier::setAdditionalTrustedRootsForTesting(QSslCertificate::fromPath(path("ca.pem")));
    }
    static void TearDownTestSuite()
    {
        // The extra roots are static state, so they are emptied to keep later suites from trusting
        // this authority.
        CertificateVerifier::setAdditionalTrustedRootsForTesting({});
        delete dir;
    }
    static QString path(const QString& name) { return dir->filePath(name); }
    static void openssl(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), args);
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // Leaves name.key, name.csr and name.pem in the folder; serving() hands the key and
    // certificate to a panel. The alternative names are given at signing, through the extension
    // file.
    static void issue(const QString& name, const QString& altNames)
    {
        QFile ext(path(name + ".ext"));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write(altNames.toUtf8() + "\n");
        ext.close();
        openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".csr"),
                  "-subj", "/CN=" + name });
        openssl({ "x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                  "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2", "-extfile", ext.fileName() });
    }
    static QStringList serving(const QString& name)
    {
        return { "--tls-cert", path(name + ".pem"), "--tls-key", path(name + ".key") };
    }
    static HttpConfig pinned(const std::optional<QString>& certificate)
    {
        HttpConfig config;
        config.enableCertificatePinning = true;
        config.certificatePath = certificate;
        return config;
    }
    /// The panel's own answer came back (true) or no answer arrived (false).
    static bool reachesPanel(const std::shared_ptr<HttpService>& service)
    {
        // Success shows as an exception here: the panel's refusal with its own message. A normal
        // answer or another message gives false, and other exception types escape and fail the
        // test.
        try {
            await(service->getRequest(kPanelAnswerPath));
        } catch (const ApiException& e) {
            return e.message() == QStringLiteral("令牌有误");
        } catch (const NetworkException&) {
            return false;
        }
        return false;
    }

    void SetUp() override
    {
        // The hook is static and captures this fixture, so TearDown() must clear it before the
        // object goes.
        HttpService::onUntrustedCertificate = [this](const QSslCertificate& c) { untrusted << c; };
    }
    void TearDown() override { HttpService::onUntrustedCertificate = nullptr; }

    QList<QSslCertificate> untrusted;
    static QTemporaryDir* dir;
};

QTemporaryDir* Certificates::dir = nullptr;

TEST_F(Certificates, TrustedRootsDecideWithoutPinning)
{
    test::SimPanel good(serving("panel"));
    EXPECT_TRUE(reachesPanel(test::makeService(good.url())));
    EXPECT_TRUE(untrusted.isEmpty());

    test::SimPanel wrongHost(serving("other"));
    EXPECT_FALSE(reachesPanel(test::makeService(wrongHost.url())));
    test::SimPanel selfSigned(serving("self"));
    EXPECT_FALSE(reachesPanel(test::makeService(selfSigned.url())));
    // The good panel adds nothing, then the wrong host and the self-signed certificate add one
    // each, so the last entry is the self-signed one.
    ASSERT_EQ(untrusted.size(), 2) << "the audit hook hears of each failed handshake once";
    EXPECT_EQ(untrusted.last(), QSslCertificate::fromPath(path("self.pem")).first());
}

TEST_F(Certificates, PinningAcceptsOnlyThePinnedCertificate)
{
    test::SimPanel selfSigned(serving("self"));
    // No trusted root vouches for this certificate, so the pin alone decides that it is accepted.
    EXPECT_TRUE(reachesPanel(test::makeService(selfSigned.url(), false, {}, pinned(path("self.pem")))));

    // Line breaks do not matter.
    QFile pem(path("self.pem"));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    QFile rewrapped(path("self-rewrapped.pem"));
    ASSERT_TRUE(rewrapped.open(QIODevice::WriteOnly));
    // Each line break turns into "\r\n\n", so the file differs in its bytes while holding the same
    // certificate.
    rewrapped.write(pem.readAll().replace('\n', "\r\n\n"));
    rewrapped.close();
    EXPECT_TRUE(reachesPanel(test::makeService(selfSigned.url(), false, {}, pinned(rewrapped.fileName()))));

    // A certificate from a trusted authority that is not the pinned one.
    test::SimPanel trusted(serving("panel"));
    // This panel is accepted without pinning, so the refusal comes from the pin: a trusted issuer
    // does not make up for a mismatch.
    EXPECT_FALSE(reachesPanel(test::makeService(trusted.url(), false, {}, pinned(path("self.pem")))));
    // Plain HTTP carries no certificate at all.
    test::SimPanel plain;
    EXPECT_FALSE(reachesPanel(test::makeService(plain.url(), false, {}, pinned(path("self.pem")))));
    EXPECT_EQ(plain.panelRequests(), 1) << "the answer arrived and was refused";
}

TEST_F(Certificates, PinningWithoutACertificateRefusesEverything)
{
    test::SimPanel trusted(serving("panel"));
    test::LogCapture log;
    // The first test shows this certificate accepted when pinning is off. With pinning on and
    // nothing to compare against, the service must refuse, not fall back to the trusted roots.
    EXPECT_FALSE(reachesPanel(test::makeService(trusted.url(), false, {}, pinned(QString()))));
    EXPECT_TRUE(log.contains(QStringLiteral("no certificate path is configured")));
    EXPECT_TRUE(log.contains(QStringLiteral("Certificate pinning is enabled but certificate failed to load.")));
    // A path that leads to no file has to end the same way as no path.
    EXPECT_FALSE(reachesPanel(test::makeService(trusted.url(), false, {}, pinned(path("missing.pem")))));
}

} // namespace
