#pragma once

// Certificates made by openssl for one test suite: a test authority, a
// certificate it issued for 127.0.0.1, one it issued for another host name,
// and a self-signed one for 127.0.0.1.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestivo::test {

class TestCertificates {
public:
    TestCertificates();
    QString path(const QString& name) const { return m_dir.filePath(name); }
    /// The stand-in panel's arguments to serve HTTPS with "panel", "other" or "self".
    QStringList serving(const QString& name) const;

private:
    void openssl(const QStringList& args) const;
    void issue(const QString& name, const QString& altNames) const;
    QTemporaryDir m_dir;
};

} // namespace kestivo::test
