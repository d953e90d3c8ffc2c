#include "test_certificates_fixture.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestivo::test {

TestCertificates::TestCertificates()
{
    openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"),
              "-days", "2", "-subj", "/CN=Kestivo Racing Test CA" });
    issue("panel", "subjectAltName=IP:127.0.0.1");
    issue("other", "subjectAltName=DNS:other.test");
    openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("self.key"), "-out", path("self.pem"),
              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" });
}

QStringList TestCertificates::serving(const QString& name) const
{
    return { "--tls-cert", path(name + ".pem"), "--tls-key", path(name + ".key") };
}

void TestCertificates::openssl(const QStringList& args) const
{
    QProcess process;
    process.start(QStringLiteral("openssl"), args);
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void TestCertificates::issue(const QString& name, const QString& altNames) const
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

} // namespace kestivo::test
